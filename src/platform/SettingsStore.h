// CSettingsStore: Zelbrun's per-user settings. On POSIX one INI-style text
// file named by its path (SettingsStore_posix.cpp): the text form is IniText's, the
// file is a CDurableFile. On Windows the per-user registry
// (SettingsStore_windows.cpp): the path names a key below HKEY_CURRENT_USER
// ("HKEY_CURRENT_USER\Software\Zelbrun\zelbrun"), a section is a key below
// it and a value a string value (REG_SZ) of that key; see the end of this
// comment for what differs there.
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
//   destructor) removes it; LeavePrepared leaves it undecided, for a commit
//   whose outcome is not known. A prepared file that a killed process left
//   behind (or that was left undecided) is found by ResolveLeftPrepared,
//   which puts it in place when the caller says that its number was
//   committed and removes it otherwise; when the caller throws, it stays.
// - PrepareProfileStrings prepares several values of one section as one
//   write: they reach the settings together or not at all.
// - LockProfile waits until no other process holds the profile's lock and
//   then holds it until UnlockProfile or the destructor; a killed holder's
//   lock is free at once. On POSIX it is a lock file ".<name>.lock" beside
//   the settings file (folders are created as a write would); in the
//   registry a named mutex for the key path. It fails with the reason when
//   the lock cannot be made.
// - Every write first removes the temporary files that killed processes
//   left behind; files that a live process holds locked stay.
// - No call throws except std::bad_alloc (and what ResolveLeftPrepared's
//   caller throws).
//
// In the registry: a read opens the key path with read and write access and
// creates the keys that are missing, as Windows programs' profile reads do
// (a read-only key is read all the same); a value of any type is read up to
// its first NUL byte. A write sets the one value and flushes the key. A
// prepared write is a value "<name>.import-<number>" beside the value,
// flushed, and a named mutex held for it; CommitPrepared copies it into the
// value, flushes and deletes it; LeavePrepared lets go of the mutex and keeps
// the value. ResolveLeftPrepared passes over prepared values whose mutex a
// live process holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DurableFile.h"

// <windows.h> has macros named like two methods here (its INI functions).
// Dropped where it came first, they cannot rename the methods in one file and
// not in another; a file that includes it after this header fails to build
// rather than call another name.
#ifdef GetProfileString
#undef GetProfileString
#endif
#ifdef WriteProfileString
#undef WriteProfileString
#endif

class CEnvironment;

class CSettingsStore {
 public:
  explicit CSettingsStore(std::string strFilePath);
  ~CSettingsStore();
  CSettingsStore(const CSettingsStore&) = delete;
  CSettingsStore& operator=(const CSettingsStore&) = delete;

  // POSIX: $XDG_CONFIG_HOME/<vendor>/<profile>.conf; $HOME/.config stands
  // in for XDG_CONFIG_HOME when that is unset, empty or not an absolute
  // path. Empty when neither gives a folder (a store on an empty path reads
  // defaults and fails every write). Windows:
  // HKEY_CURRENT_USER\Software\<vendor>\<profile>.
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
  // The settings file's whole text, for checks of its form; nullopt when it
  // does not exist or cannot be read, and always in the registry.
  std::optional<std::string> FileText() const;

  // The two-step write (see above). A new prepare discards an earlier one.
  bool PrepareProfileString(std::string_view strSection, std::string_view strEntry,
                            std::string_view strValue, std::uint64_t nNumber,
                            std::string& strError);
  struct SValue {
    std::string_view strEntry;
    std::string_view strValue;
  };
  bool PrepareProfileStrings(std::string_view strSection, const std::vector<SValue>& vecValues,
                             std::uint64_t nNumber, std::string& strError);
  bool CommitPrepared(std::string& strError);
  void DiscardPrepared() noexcept;
  void LeavePrepared() noexcept;
  // True when a prepared file left behind was put in place.
  bool ResolveLeftPrepared(const std::function<bool(std::uint64_t nNumber)>& fnCommitted);

  bool LockProfile(std::string& strError);
  void UnlockProfile() noexcept;

 private:
#if defined(_WIN32)
  // The prepared value: its key (section), name, value and the mutex that
  // tells other processes that it is live.
  struct SPreparedValue {
    std::string strSection;
    std::string strName;
    std::string strEntry;
    std::string strValue;
    void* hMutex = nullptr;
  };
  std::vector<SPreparedValue> m_vecPrepared;
  std::string m_strFilePath;
  void* m_hProfileMutex = nullptr;
#else
  // The file's text; false with the reason when it exists but cannot be
  // read or is not text. A missing file is empty text.
  bool ReadText(std::string& strText, std::string& strReason) const;
  // The file's new text with the value set, and its old text in strOld;
  // nullopt with strError when the value cannot be written or the old file
  // cannot be read.
  std::optional<std::string> ComposeWrite(std::string_view strSection,
                                          const std::vector<SValue>& vecValues, std::string& strOld,
                                          std::string& strError) const;

  std::string m_strFilePath;
  CDurableFile m_file;
#endif
};
