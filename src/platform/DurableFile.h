// CDurableFile: a small file that is read whole and replaced whole, so that a
// reader or a crash never sees it half-written. The one place that does the
// operating system's part of the settings file (open, lock, sync, rename,
// folders); DurableFile_posix.cpp implements it for POSIX,
// DurableFile_windows.cpp for Windows (where the settings live in the
// registry, so that only tests use it). On Windows a temporary file is held
// open with no sharing instead of locked, and modes and owners are left to
// the folder's inherited access rights.
//
// Promises:
// - Read gives the whole file, or Missing when it (or a folder on the way)
//   does not exist, or Failed with the reason ("Permission denied", "Is a
//   directory", "not a regular file", "larger than 1 MiB", ...). It never
//   blocks on a FIFO and never changes anything.
// - Replace writes the data to a temporary file in the same folder, syncs it,
//   renames it over the file and syncs the folder: the file is always either
//   the old or the new one. Folders are created as needed (mode 0700); a new
//   file gets mode 0600, a replaced one keeps its mode (and owner, where the
//   process may set it). A symbolic link is written through, to its target.
//   Any failure leaves the old file as it was, removes the temporary file and
//   returns false with the reason in strError.
// - A replacement can be split in two, to make it part of another store's
//   commit: Prepare writes and syncs the new file as ".<name>.import-<number>"
//   beside the file and holds it locked; CommitPrepared renames it into place;
//   DiscardPrepared (or the destructor) removes it; LeavePrepared lets go of
//   it undecided, for a commit whose outcome is not known. ResolveAbandoned
//   finds a prepared file that a killed process left behind (or let go of)
//   and puts it in place when the caller says that its number was committed,
//   or removes it otherwise; when the caller throws, the file stays.
// - HoldLock waits until no other process holds the file's companion lock
//   (".<name>.lock" beside it; folders are created as for a write) and then
//   holds it until ReleaseLock or the destructor. A killed holder's lock is
//   free at once. It fails with the reason when the lock file cannot be made.
// - Replace and Prepare first remove the temporary files that killed
//   processes left behind; files that a live process holds locked stay.
// - No call throws except std::bad_alloc (and what ResolveAbandoned's caller
//   throws).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class CDurableFile {
 public:
  enum class ERead { Ok, Missing, Failed };

  explicit CDurableFile(std::string strPath);
  ~CDurableFile();
  CDurableFile(const CDurableFile&) = delete;
  CDurableFile& operator=(const CDurableFile&) = delete;

  const std::string& GetPath() const { return m_strPath; }

  ERead Read(std::size_t nMaxSize, std::string& strText, std::string& strReason) const;
  bool Replace(std::string_view strData, std::string& strError);

  bool Prepare(std::string_view strData, std::uint64_t nNumber, std::string& strError);
  bool CommitPrepared(std::string& strError);
  void DiscardPrepared() noexcept;
  void LeavePrepared() noexcept;
  // True when a prepared file left behind was put in place.
  bool ResolveAbandoned(const std::function<bool(std::uint64_t nNumber)>& fnCommitted);

  bool HoldLock(std::string& strError);
  void ReleaseLock() noexcept;

 private:
  struct SPrepared {
    std::intptr_t hFile = -1;  // the open, locked temporary file
    std::string strTemp;
    std::string strTarget;
    std::string strFolder;
  };

  std::string m_strPath;
  SPrepared m_prepared;
  std::intptr_t m_hLock = -1;  // the open, locked companion lock file
};
