// CSettingsStore: Zelbrun's per-user settings, one INI-style text file
// ("[Section]" lines and "Name=Value" lines) named by its path.
//
// File form:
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
// - GetProfileString never creates or changes a file and never fails: a
//   missing or unreadable file, a path that is no regular file, a file that
//   is not text (holds a NUL byte, or is larger than 1 MiB), a missing
//   section or value give the default. A value that exists is returned
//   unchanged, also when it is empty.
// - WriteProfileString changes only the one value (or adds it, and the
//   section at the end of the file when that is missing), keeps every other
//   byte of the file, and keeps the file's line endings (LF or CR LF) and
//   permission bits (new files get 0600; new folders, created as needed, get
//   0700). It writes a temporary file in the same folder, syncs it, renames
//   it over the old file and syncs the folder, so the file is always either
//   the old or the new one. A symbolic link is written through, to its
//   target. Any failure leaves the old file as it was, removes the temporary
//   file and returns false without a message. It fails without writing when
//   the old file cannot be read or is not text (see above), and for names or
//   values that the file form cannot hold (an empty name, a line break or a
//   NUL byte anywhere, "=" in a value name, "]" in a section name).
// - A write can be split in two, to make it part of another store's commit:
//   PrepareProfileString writes and syncs the new file under a name that
//   carries a number (".<name>.import-<number>") and holds it locked;
//   CommitPrepared renames it over the old file; DiscardPrepared (or the
//   destructor) removes it. A prepared file that a killed process left
//   behind is found by ResolveLeftPrepared, which puts it in place when the
//   caller says that its number was committed and removes it otherwise.
// - Every write first removes the temporary files that killed processes
//   left behind; files that a live process holds locked stay.
// - No call throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class CEnvironment;

class CSettingsStore {
 public:
  explicit CSettingsStore(std::string strFilePath);
  ~CSettingsStore();
  CSettingsStore(const CSettingsStore&) = delete;
  CSettingsStore& operator=(const CSettingsStore&) = delete;

  // $XDG_CONFIG_HOME/<vendor>/<profile>.conf; $HOME/.config stands in for
  // XDG_CONFIG_HOME when that is unset, empty or not an absolute path. Empty
  // when neither gives a folder (a store on an empty path reads defaults and
  // fails every write).
  static std::string FilePath(const CEnvironment& environment, std::string_view strVendor,
                              std::string_view strProfile);

  const std::string& GetFilePath() const { return m_strFilePath; }

  std::string GetProfileString(std::string_view strSection, std::string_view strEntry,
                               std::string_view strDefault) const;
  bool WriteProfileString(std::string_view strSection, std::string_view strEntry,
                          std::string_view strValue);
  // As above; on failure strError says why ("Permission denied", ...).
  bool WriteProfileString(std::string_view strSection, std::string_view strEntry,
                          std::string_view strValue, std::string& strError);

  // Empty when the file can be read or does not exist; else why it cannot be
  // read ("Permission denied", "Is a directory", "larger than 1 MiB", ...).
  std::string CheckReadable() const;

  // The two-step write (see above). A new prepare discards an earlier one.
  bool PrepareProfileString(std::string_view strSection, std::string_view strEntry,
                            std::string_view strValue, std::uint32_t nNumber,
                            std::string& strError);
  bool CommitPrepared(std::string& strError);
  void DiscardPrepared() noexcept;
  // True when a prepared file left behind was put in place.
  bool ResolveLeftPrepared(const std::function<bool(std::uint32_t nNumber)>& fnCommitted);

 private:
  struct SWriteTarget {
    std::string strPath;    // the file written: the link's target for a link
    std::string strFolder;  // its folder
    bool bUnchanged = false;
    bool bOldExists = false;  // and then its mode and owner, kept by the write
    std::uint32_t nOldMode = 0;
    std::uint32_t nOldUid = 0;
    std::uint32_t nOldGid = 0;
  };
  struct SPrepared {
    int hFile = -1;
    std::string strTemp;
    std::string strTarget;
    std::string strFolder;
  };

  bool ResolveTarget(std::string& strTarget, std::string& strFolder, std::string& strError) const;
  // The new file's bytes, after the folders are made and old temporary
  // files removed; nullopt with strError on failure.
  std::optional<std::string> ComposeWrite(std::string_view strSection, std::string_view strEntry,
                                          std::string_view strValue, SWriteTarget& target,
                                          std::string& strError) const;

  std::string m_strFilePath;
  SPrepared m_prepared;
};
