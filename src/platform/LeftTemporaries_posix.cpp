/*
 * Deletes temporary files whose writers are gone and flushes folders to disk.
 * RemoveLeftTemporaries lists the folder, passes over names that IsPlainTemporary turns down, and
 * unlinks a file only once OpenIfAbandoned has its lock. The lock tells a live writer from a dead
 * one, since the kernel drops it when a process dies.
 */
#include "platform/LeftTemporaries_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DurableFileNames.h"

std::vector<std::string> EntriesOf(const std::string& strFolder) {
  std::vector<std::string> vecNames;
  DIR* pDir = ::opendir(strFolder.c_str());
  if (pDir == nullptr) return vecNames;
  while (const dirent* pEntry = ::readdir(pDir)) vecNames.emplace_back(pEntry->d_name);
  ::closedir(pDir);
  return vecNames;
}

bool LockWhileOpen(int hFile) { return ::flock(hFile, LOCK_EX | LOCK_NB) == 0; }

int OpenIfAbandoned(const std::string& strPath) {
  // O_NONBLOCK keeps a FIFO from holding up the open before fstat can turn it down.
  const int hFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) return -1;
  struct stat status {};
  if (::fstat(hFile, &status) != 0 || !S_ISREG(status.st_mode) || !LockWhileOpen(hFile)) {
    ::close(hFile);
    return -1;
  }
  return hFile;
}

void RemoveLeftTemporaries(const std::string& strFolder, const std::string& strName) {
  const std::string strPrefix = "." + strName + ".";
  for (const std::string& strEntry : EntriesOf(strFolder)) {
    if (!IsPlainTemporary(strEntry, strPrefix)) continue;
    const std::string strPath = strFolder + "/" + strEntry;
    // The descriptor stays open, and the file locked, until the name is removed.
    const int hFile = OpenIfAbandoned(strPath);
    if (hFile < 0) continue;
    ::unlink(strPath.c_str());
    ::close(hFile);
  }
}

void SyncFolder(const std::string& strFolder) {
  const int hFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hFolder >= 0) {
    ::fsync(hFolder);
    ::close(hFolder);
  }
}
