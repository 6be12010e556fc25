// Warnings about a settings file that Zelbrun reads as written but that is
// most likely not what its author meant: a file without a "[Settings]" line
// (none of its values is read), a value with blanks at its start or end
// (they are part of it), a path that starts with "~" (no shell expands it).
// The run without a display writes them to standard error after loading the
// settings; the values stay exactly as read. No wx in here; no call throws
// except std::bad_alloc.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class CSettingsStore;

// The warnings for the text of a settings file named strFilePath, in the
// order of its lines ("<file> line N: ..."). The text form is IniText's.
std::vector<std::string> SettingsWarnings(std::string_view strText, std::string_view strFilePath);

// Reads the settings file and writes "<app>: warning: <warning>" lines to err;
// nothing for a missing file or one that cannot be read (the run says that),
// nor for settings in the registry.
void WriteSettingsWarnings(const CSettingsStore& settings, std::string_view strAppName,
                           std::ostream& err);
