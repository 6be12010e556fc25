// The text of Zelbrun's settings file, INI style: "[Section]" lines and
// "Name=Value" lines. Pure text work, no files: CSettingsStore reads and
// writes the file and calls these.
//
// Form:
// - A line ends at LF; a CR right before the LF belongs to the line ending.
//   A lone CR is an ordinary byte. A UTF-8 byte order mark before the first
//   line is passed over.
// - "[Name]" (blanks around it allowed) opens a section. Lines starting with
//   ";" or "#" are comments. Any other line with "=" is a value: its name is
//   the text before the first "=" without surrounding blanks, its value the
//   raw bytes after that "=" up to the line ending (no trimming, no quotes,
//   no escapes). Other lines, and values before the first section, are kept
//   but mean nothing. Section and value names match without regard to ASCII
//   letter case; the first match counts.
//
// Promises:
// - FindIniValue returns a value that exists unchanged, also when empty.
// - SetIniValue changes only the one value (or adds it after the section's
//   last value, and the section at the end of the text when that is
//   missing), keeps every other byte, and writes new lines with the text's
//   own line ending (LF or CR LF).
// - Nothing throws except std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of strEntry in the first section strSection, or nullopt.
std::optional<std::string> FindIniValue(std::string_view strText, std::string_view strSection,
                                        std::string_view strEntry);

// False for names and values that the form cannot hold: an empty name, a
// line break or a NUL byte anywhere, blanks around a name, "=" in a value
// name or one starting with "[", ";" or "#", "]" in a section name.
bool CanHoldIniValue(std::string_view strSection, std::string_view strEntry,
                     std::string_view strValue);

// strText with the value set (see the promises above). Call only with what
// CanHoldIniValue accepts.
std::string SetIniValue(std::string_view strText, std::string_view strSection,
                        std::string_view strEntry, std::string_view strValue);
