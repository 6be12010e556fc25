#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/AsciiCase.h"
#include "platform/DurableFile.h"
#include "platform/DurableFileNames.h"
#include "platform/LeftTemporaries_posix.h"
#include "platform/WholeWrite.h"

namespace {

std::string ErrnoText(int nError) { return std::generic_category().message(nError); }

// What a replacement keeps of the file it replaces.
struct SOldFile {
  bool bOldExists = false;
  mode_t nOldMode = 0;
  uid_t nOldUid = 0;
  gid_t nOldGid = 0;
};

// mkdir -p for strFolder; new folders get mode 0700.
bool MakeFolders(const std::string& strFolder, std::string& strError) {
  std::size_t nPos = 0;
  while (nPos <= strFolder.size()) {
    std::size_t nSlash = strFolder.find('/', nPos);
    if (nSlash == std::string::npos) nSlash = strFolder.size();
    if (nSlash > 0) {
      const std::string strPrefix = strFolder.substr(0, nSlash);
      if (::mkdir(strPrefix.c_str(), 0700) != 0) {
        const int nError = errno;
        struct stat status {};
        if (nError != EEXIST || ::stat(strPrefix.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
          strError = "cannot create the folder " + strPrefix + ": " +
                     ErrnoText(nError == EEXIST ? ENOTDIR : nError);
          return false;
        }
      }
    }
    nPos = nSlash + 1;
  }
  return true;
}

// Writes strData to the open, empty temporary file hFile with the old file's
// mode (and owner, where we may), and syncs it.
bool FillTemporary(int hFile, std::string_view strData, const SOldFile& old,
                   std::string& strError) {
  bool bOk = WriteWhole(hFile, strData);
  if (bOk && old.bOldExists) {
    // Keep the old file's owner (possible only where we may) and its mode.
    if (old.nOldUid != ::geteuid() || old.nOldGid != ::getegid()) {
      [[maybe_unused]] const int nIgnored = ::fchown(hFile, old.nOldUid, old.nOldGid);
    }
    bOk = ::fchmod(hFile, old.nOldMode & 07777) == 0;
  } else if (bOk) {
    bOk = ::fchmod(hFile, 0600) == 0;
  }
  bOk = bOk && ::fsync(hFile) == 0;
  if (!bOk) strError = ErrnoText(errno);
  return bOk;
}


// The file that a write goes to (a symbolic link's target) and its folder.
bool ResolveTarget(const std::string& strPath, std::string& strTarget, std::string& strFolder,
                   std::string& strError) {
  if (strPath.empty()) {
    strError = "no settings folder is known (HOME is not set)";
    return false;
  }
  strTarget = strPath;
  struct stat linkStatus {};
  if (::lstat(strPath.c_str(), &linkStatus) == 0) {
    if (S_ISLNK(linkStatus.st_mode)) {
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
  strFolder = FolderOf(strTarget);
  return true;
}

// Resolves the target, creates its folder, removes abandoned temporary files
// and notes the mode and owner of the file that the write replaces.
bool BeginWrite(const std::string& strPath, std::string& strTarget, std::string& strFolder,
                SOldFile& old, std::string& strError) {
  if (!ResolveTarget(strPath, strTarget, strFolder, strError)) return false;
  if (!MakeFolders(strFolder, strError)) return false;
  RemoveLeftTemporaries(strFolder, BaseName(strTarget));
  struct stat status {};
  if (::stat(strTarget.c_str(), &status) == 0) {
    old.bOldExists = true;
    old.nOldMode = status.st_mode;
    old.nOldUid = status.st_uid;
    old.nOldGid = status.st_gid;
  } else if (errno != ENOENT) {
    strError = ErrnoText(errno);
    return false;
  }
  return true;
}

}  // namespace

CDurableFile::CDurableFile(std::string strPath) : m_strPath(std::move(strPath)) {}

CDurableFile::~CDurableFile() {
  DiscardPrepared();
  ReleaseLock();
}

CDurableFile::ERead CDurableFile::Read(std::size_t nMaxSize, std::string& strText,
                                       std::string& strReason) const {
  strText.clear();
  if (m_strPath.empty()) return ERead::Missing;
  const int hFile = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) {
    // A folder on the way that is missing, or is a file, means no file.
    if (errno == ENOENT || errno == ENOTDIR) return ERead::Missing;
    strReason = ErrnoText(errno);
    return ERead::Failed;
  }
  struct stat status {};
  bool bOk = ::fstat(hFile, &status) == 0;
  if (!bOk) {
    strReason = ErrnoText(errno);
  } else if (S_ISDIR(status.st_mode)) {
    strReason = ErrnoText(EISDIR);
    bOk = false;
  } else if (!S_ISREG(status.st_mode)) {
    strReason = "not a regular file";
    bOk = false;
  }
  const std::string strTooLarge = "larger than " + std::to_string(nMaxSize >> 20) + " MiB";
  if (bOk && static_cast<std::size_t>(status.st_size) > nMaxSize) {
    strReason = strTooLarge;
    bOk = false;
  }
  if (bOk) {
    char buffer[8192];
    for (;;) {
      const ssize_t nRead = ::read(hFile, buffer, sizeof buffer);
      if (nRead < 0 && errno == EINTR) continue;
      if (nRead < 0) {
        strReason = ErrnoText(errno);
        bOk = false;
        break;
      }
      if (nRead == 0) break;
      strText.append(buffer, static_cast<std::size_t>(nRead));
      if (strText.size() > nMaxSize) {
        strReason = strTooLarge;
        bOk = false;
        break;
      }
    }
  }
  ::close(hFile);
  if (!bOk) {
    strText.clear();
    return ERead::Failed;
  }
  return ERead::Ok;
}

bool CDurableFile::Replace(std::string_view strData, std::string& strError) {
  std::string strTarget, strFolder;
  SOldFile old;
  if (!BeginWrite(m_strPath, strTarget, strFolder, old, strError)) return false;
  std::string strTemp = strFolder + "/." + BaseName(strTarget) + ".XXXXXX";
  const int hFile = ::mkostemp(strTemp.data(), O_CLOEXEC);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  LockWhileOpen(hFile);
  bool bOk = FillTemporary(hFile, strData, old, strError);
  if (bOk && ::rename(strTemp.c_str(), strTarget.c_str()) != 0) {
    strError = ErrnoText(errno);
    bOk = false;
  }
  if (!bOk) ::unlink(strTemp.c_str());
  ::close(hFile);
  if (bOk) SyncFolder(strFolder);
  return bOk;
}

bool CDurableFile::Prepare(std::string_view strData, std::uint64_t nNumber,
                           std::string& strError) {
  DiscardPrepared();
  std::string strTarget, strFolder;
  SOldFile old;
  if (!BeginWrite(m_strPath, strTarget, strFolder, old, strError)) return false;
  const std::string strTemp = strFolder + "/." + BaseName(strTarget) + "." +
                              std::string(kImportInfix) + std::to_string(nNumber);
  ::unlink(strTemp.c_str());  // one of that number left behind is stale
  const int hFile =
      ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  LockWhileOpen(hFile);
  if (!FillTemporary(hFile, strData, old, strError)) {
    ::unlink(strTemp.c_str());
    ::close(hFile);
    return false;
  }
  m_prepared = SPrepared{hFile, strTemp, strTarget, strFolder};
  return true;
}

bool CDurableFile::CommitPrepared(std::string& strError) {
  if (m_prepared.hFile < 0) {
    strError = "nothing was prepared";
    return false;
  }
  const bool bOk = ::rename(m_prepared.strTemp.c_str(), m_prepared.strTarget.c_str()) == 0;
  if (bOk) {
    SyncFolder(m_prepared.strFolder);
  } else {
    // The prepared file stays: the next run finds it and decides.
    strError = ErrnoText(errno);
  }
  ::close(static_cast<int>(m_prepared.hFile));
  m_prepared = SPrepared();
  return bOk;
}

void CDurableFile::LeavePrepared() noexcept {
  if (m_prepared.hFile < 0) return;
  ::close(static_cast<int>(m_prepared.hFile));
  m_prepared = SPrepared();
}

void CDurableFile::DiscardPrepared() noexcept {
  if (m_prepared.hFile < 0) return;
  ::unlink(m_prepared.strTemp.c_str());
  ::close(static_cast<int>(m_prepared.hFile));
  m_prepared = SPrepared();
}

bool CDurableFile::ResolveAbandoned(const std::function<bool(std::uint64_t)>& fnCommitted) {
  std::string strTarget, strFolder, strError;
  if (!ResolveTarget(m_strPath, strTarget, strFolder, strError)) return false;
  const std::string strPrefix = "." + BaseName(strTarget) + ".";
  bool bResolved = false;
  for (const std::string& strName : EntriesOf(strFolder)) {
    const std::optional<std::uint64_t> nNumber = ImportNumberOf(strName, strPrefix);
    if (!nNumber) continue;
    const std::string strPath = strFolder + "/" + strName;
    const int hFile = OpenIfAbandoned(strPath);
    if (hFile < 0) continue;  // a live process is between its prepare and commit
    bool bCommitted = false;
    try {
      bCommitted = fnCommitted(*nNumber);
    } catch (...) {
      ::close(hFile);  // it stays for a run that can ask
      throw;
    }
    if (!bCommitted) {
      ::unlink(strPath.c_str());
    } else if (::rename(strPath.c_str(), strTarget.c_str()) == 0) {
      SyncFolder(strFolder);
      bResolved = true;
    }  // else it stays for a run that can put it in place
    ::close(hFile);
  }
  return bResolved;
}

bool CDurableFile::HoldLock(std::string& strError) {
  if (m_hLock >= 0) return true;
  std::string strTarget, strFolder;
  if (!ResolveTarget(m_strPath, strTarget, strFolder, strError)) return false;
  if (!MakeFolders(strFolder, strError)) return false;
  // The lock file is never removed: a removal could let two processes hold
  // locks on two different files of the same name.
  const std::string strLock = strFolder + "/." + BaseName(strTarget) + ".lock";
  const int hFile = ::open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  while (::flock(hFile, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    strError = ErrnoText(errno);
    ::close(hFile);
    return false;
  }
  m_hLock = hFile;
  return true;
}

void CDurableFile::ReleaseLock() noexcept {
  if (m_hLock < 0) return;
  ::close(static_cast<int>(m_hLock));  // closing the last descriptor lets go of the flock
  m_hLock = -1;
}
