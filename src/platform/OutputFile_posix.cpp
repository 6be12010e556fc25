/*
 * Replaces a file by way of a locked temporary in the same folder, so that the rename stays within
 * one file system. The target is settled first: folders are refused, devices and pipes are written
 * in place, and links are followed to their file. Leftovers are then cleared and the new data are
 * written, given their mode, synced and renamed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/DurableFileNames.h"
#include "platform/LeftTemporaries_posix.h"
#include "platform/OutputFile.h"
#include "platform/WholeWrite.h"

namespace {

std::string ErrnoText(int nError) { return std::generic_category().message(nError); }

// The umask, read without changing it for longer than the two calls.
mode_t CurrentUmask() {
  const mode_t nMask = ::umask(022);
  ::umask(nMask);
  return nMask;
}

bool WriteInPlace(const std::string& strPath, std::string_view strData, std::string& strError) {
  // No O_CREAT, as the target exists; O_NOCTTY keeps a terminal from becoming the controlling one.
  const int hFile = ::open(strPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  bool bOk = WriteWhole(hFile, strData);
  if (!bOk) strError = ErrnoText(errno);
  // A failed close counts too, but never hides an earlier write error.
  if (::close(hFile) != 0 && bOk) {
    strError = ErrnoText(errno);
    bOk = false;
  }
  return bOk;
}

}  // namespace

bool WriteOutputFile(const std::string& strPath, std::string_view strData, std::string& strError) {
  if (strPath.empty()) {
    strError = ErrnoText(ENOENT);
    return false;
  }
  std::string strTarget = strPath;
  struct stat status {};
  bool bExists = false;
  if (::stat(strPath.c_str(), &status) == 0) {
    bExists = true;
    if (S_ISDIR(status.st_mode)) {
      strError = ErrnoText(EISDIR);
      return false;
    }
    if (!S_ISREG(status.st_mode)) return WriteInPlace(strPath, strData, strError);
    // stat followed the link, so lstat has to look again: a rename onto the link would replace the
    // link itself.
    struct stat linkStatus {};
    if (::lstat(strPath.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
      char* pszResolved = ::realpath(strPath.c_str(), nullptr);
      if (pszResolved == nullptr) {
        strError = ErrnoText(errno);
        return false;
      }
      strTarget = pszResolved;
      std::free(pszResolved);
    }
  } else if (errno != ENOENT) {
    strError = ErrnoText(errno);
    return false;
  }
  const std::string strFolder = FolderOf(strTarget);
  const std::string strName = BaseName(strTarget);

  RemoveLeftTemporaries(strFolder, strName);
  std::string strTemp = strFolder + "/." + strName + ".XXXXXX";
  const int hFile = ::mkostemp(strTemp.data(), O_CLOEXEC);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  // Locked while it is written: another run's clean-up leaves it alone.
  LockWhileOpen(hFile);
  // mkostemp creates the file as 0600, so the mode is always set; a new file under umask 027 gets
  // 0640.
  const mode_t nMode = bExists ? (status.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool bOk = WriteWhole(hFile, strData) && ::fchmod(hFile, nMode) == 0 && ::fsync(hFile) == 0;
  if (bOk && ::rename(strTemp.c_str(), strTarget.c_str()) != 0) bOk = false;
  if (!bOk) {
    // Read before unlink, which may overwrite errno.
    strError = ErrnoText(errno);
    ::unlink(strTemp.c_str());
  }
  ::close(hFile);
  if (bOk) SyncFolder(strFolder);
  return bOk;
}
