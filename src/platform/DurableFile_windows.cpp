#include <windows.h>

#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/DurableFile.h"
#include "platform/DurableFileNames.h"
#include "platform/FilePath.h"
#include "platform/WholeWrite.h"
#include "platform/WindowsError.h"

namespace {

// The temporary files (DurableFileNames.h) are each held open with no
// sharing while it is written, so that the clean-up of another
// process cannot delete one that is in use.

// ".name.": the start of every temporary file of strPath. (Built by appends:
// g++ 12 warns wrongly about "." + name + ".".)
std::string TemporaryPrefix(const std::string& strPath) {
  std::string strPrefix(1, '.');
  strPrefix.append(BaseName(strPath)).push_back('.');
  return strPrefix;
}

// Creates strFolder and the folders above it that are missing.
bool MakeFolders(const std::string& strFolder, std::string& strError) {
  std::size_t nPos = 0;
  while (nPos <= strFolder.size()) {
    std::size_t nSeparator = strFolder.find_first_of("\\/", nPos);
    if (nSeparator == std::string::npos) nSeparator = strFolder.size();
    const std::string strPrefix = strFolder.substr(0, nSeparator);
    // Skip a drive ("C:") and the empty text before a leading separator.
    if (!strPrefix.empty() && strPrefix.back() != ':') {
      const std::wstring strWide = ToWidePath(strPrefix);
      if (!CreateDirectoryW(strWide.c_str(), nullptr)) {
        const DWORD nError = GetLastError();
        const DWORD nAttributes = GetFileAttributesW(strWide.c_str());
        if (nError != ERROR_ALREADY_EXISTS && nError != ERROR_ACCESS_DENIED) {
          strError = "cannot create the folder " + strPrefix + ": " + WindowsErrorText(nError);
          return false;
        }
        if (nAttributes == INVALID_FILE_ATTRIBUTES || !(nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          strError = "cannot create the folder " + strPrefix + ": " +
                     WindowsErrorText(nError == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : nError);
          return false;
        }
      }
    }
    nPos = nSeparator + 1;
  }
  return true;
}

// A new file opened for writing with no sharing; INVALID_HANDLE_VALUE on
// failure (GetLastError tells why).
HANDLE CreateExclusive(const std::string& strPath) {
  return CreateFileW(ToWidePath(strPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when strPath can be opened with no sharing: no live process holds it.
bool IsAbandoned(const std::string& strPath) {
  const HANDLE hFile = CreateFileW(ToWidePath(strPath).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  CloseHandle(hFile);
  return true;
}

bool MoveIntoPlace(const std::string& strFrom, const std::string& strTo) {
  return MoveFileExW(ToWidePath(strFrom).c_str(), ToWidePath(strTo).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Calls fnVisit(name) for every entry of strFolder that begins with strPrefix.
template <typename Visit>
void ForEachEntry(const std::string& strFolder, const std::string& strPrefix, Visit fnVisit) {
  WIN32_FIND_DATAW found;
  const HANDLE hFind =
      FindFirstFileW(ToWidePath(strFolder + "\\" + strPrefix + "*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> vecNames;
  do {
    vecNames.push_back(FromWidePath(found.cFileName));
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);
  for (const std::string& strName : vecNames) fnVisit(strName);
}

// Removes the plain temporary files that killed processes left behind.
void RemoveLeftTemporaries(const std::string& strFolder, const std::string& strTarget) {
  const std::string strPrefix = TemporaryPrefix(strTarget);
  ForEachEntry(strFolder, strPrefix, [&](const std::string& strName) {
    if (!IsPlainTemporary(strName, strPrefix)) return;
    // A file that a live process writes is open with no sharing: the
    // delete fails and it stays.
    DeleteFileW(ToWidePath(strFolder + "\\" + strName).c_str());
  });
}

bool BeginWrite(const std::string& strPath, std::string& strFolder, std::string& strError) {
  if (strPath.empty()) {
    strError = "no settings file is named";
    return false;
  }
  strFolder = FolderOf(strPath);
  if (!MakeFolders(strFolder, strError)) return false;
  RemoveLeftTemporaries(strFolder, strPath);
  const DWORD nAttributes = GetFileAttributesW(ToWidePath(strPath).c_str());
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    strError = "Is a directory";
    return false;
  }
  return true;
}

// Writes and flushes strData into the open hFile; false with the reason.
bool FillTemporary(HANDLE hFile, std::string_view strData, std::string& strError) {
  if (WriteWhole(hFile, strData) && FlushFileBuffers(hFile)) return true;
  strError = WindowsErrorText(GetLastError());
  return false;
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
  const std::wstring strWide = ToWidePath(m_strPath);
  const HANDLE hFile = CreateFileW(strWide.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    const DWORD nError = GetLastError();
    if (nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND) return ERead::Missing;
    const DWORD nAttributes = GetFileAttributesW(strWide.c_str());
    strReason = nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? std::string("Is a directory")
                    : WindowsErrorText(nError);
    return ERead::Failed;
  }
  bool bOk = true;
  LARGE_INTEGER nSize{};
  if (GetFileType(hFile) != FILE_TYPE_DISK) {
    strReason = "not a regular file";
    bOk = false;
  } else if (!GetFileSizeEx(hFile, &nSize)) {
    strReason = WindowsErrorText(GetLastError());
    bOk = false;
  }
  const std::string strTooLarge = "larger than " + std::to_string(nMaxSize >> 20) + " MiB";
  if (bOk && static_cast<unsigned long long>(nSize.QuadPart) > nMaxSize) {
    strReason = strTooLarge;
    bOk = false;
  }
  while (bOk) {
    char buffer[8192];
    DWORD nRead = 0;
    if (!ReadFile(hFile, buffer, sizeof buffer, &nRead, nullptr)) {
      strReason = WindowsErrorText(GetLastError());
      bOk = false;
      break;
    }
    if (nRead == 0) break;
    strText.append(buffer, nRead);
    if (strText.size() > nMaxSize) {
      strReason = strTooLarge;
      bOk = false;
    }
  }
  CloseHandle(hFile);
  if (!bOk) {
    strText.clear();
    return ERead::Failed;
  }
  return ERead::Ok;
}

bool CDurableFile::Replace(std::string_view strData, std::string& strError) {
  std::string strFolder;
  if (!BeginWrite(m_strPath, strFolder, strError)) return false;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string strTemp;
  HANDLE hFile = INVALID_HANDLE_VALUE;
  for (int nTry = 0; nTry < 100 && hFile == INVALID_HANDLE_VALUE; ++nTry) {
    strTemp = strFolder + "\\" + TemporaryPrefix(m_strPath);
    for (int i = 0; i < 6; ++i) strTemp.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    hFile = CreateExclusive(strTemp);
    if (hFile == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (hFile == INVALID_HANDLE_VALUE) {
    strError = WindowsErrorText(GetLastError());
    return false;
  }
  const bool bFilled = FillTemporary(hFile, strData, strError);
  CloseHandle(hFile);
  if (bFilled && MoveIntoPlace(strTemp, m_strPath)) return true;
  if (bFilled) strError = WindowsErrorText(GetLastError());
  DeleteFileW(ToWidePath(strTemp).c_str());
  return false;
}

bool CDurableFile::Prepare(std::string_view strData, std::uint64_t nNumber, std::string& strError) {
  DiscardPrepared();
  std::string strFolder;
  if (!BeginWrite(m_strPath, strFolder, strError)) return false;
  const std::string strTemp = strFolder + "\\" + TemporaryPrefix(m_strPath) +
                              std::string(kImportInfix) + std::to_string(nNumber);
  DeleteFileW(ToWidePath(strTemp).c_str());  // one of that number left behind is stale
  const HANDLE hFile = CreateExclusive(strTemp);
  if (hFile == INVALID_HANDLE_VALUE) {
    strError = WindowsErrorText(GetLastError());
    return false;
  }
  if (!FillTemporary(hFile, strData, strError)) {
    CloseHandle(hFile);
    DeleteFileW(ToWidePath(strTemp).c_str());
    return false;
  }
  m_prepared = SPrepared{reinterpret_cast<std::intptr_t>(hFile), strTemp, m_strPath, strFolder};
  return true;
}

bool CDurableFile::CommitPrepared(std::string& strError) {
  if (m_prepared.hFile < 0) {
    strError = "nothing was prepared";
    return false;
  }
  // The file must be closed to be renamed. Should another process find it
  // unheld in between, it sees the database's commit and puts it in place
  // itself.
  CloseHandle(reinterpret_cast<HANDLE>(m_prepared.hFile));
  const bool bOk = MoveIntoPlace(m_prepared.strTemp, m_prepared.strTarget);
  // On failure the prepared file stays: the next run finds it and decides.
  if (!bOk) strError = WindowsErrorText(GetLastError());
  m_prepared = SPrepared();
  return bOk;
}

void CDurableFile::DiscardPrepared() noexcept {
  if (m_prepared.hFile < 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_prepared.hFile));
  DeleteFileW(ToWidePath(m_prepared.strTemp).c_str());
  m_prepared = SPrepared();
}

void CDurableFile::LeavePrepared() noexcept {
  if (m_prepared.hFile < 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_prepared.hFile));
  m_prepared = SPrepared();
}

bool CDurableFile::ResolveAbandoned(const std::function<bool(std::uint64_t)>& fnCommitted) {
  if (m_strPath.empty()) return false;
  const std::string strFolder = FolderOf(m_strPath);
  const std::string strPrefix = TemporaryPrefix(m_strPath);
  bool bPutInPlace = false;
  ForEachEntry(strFolder, strPrefix + std::string(kImportInfix), [&](const std::string& strName) {
    const std::optional<std::uint64_t> nNumber = ImportNumberOf(strName, strPrefix);
    const std::string strPath = strFolder + "\\" + strName;
    if (!nNumber || strPath == m_prepared.strTemp || !IsAbandoned(strPath)) return;
    if (fnCommitted(*nNumber)) {
      if (MoveIntoPlace(strPath, m_strPath)) bPutInPlace = true;
    } else {
      DeleteFileW(ToWidePath(strPath).c_str());
    }
  });
  return bPutInPlace;
}

bool CDurableFile::HoldLock(std::string& strError) {
  if (m_hLock != -1) return true;
  if (m_strPath.empty()) {
    strError = "no settings folder is known";
    return false;
  }
  const std::string strFolder = FolderOf(m_strPath);
  if (!MakeFolders(strFolder, strError)) return false;
  std::string strLock = TemporaryPrefix(m_strPath);
  strLock = strFolder + "\\" + strLock + "lock";
  const HANDLE hFile = CreateFileW(ToWidePath(strLock).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    strError = WindowsErrorText(GetLastError());
    return false;
  }
  // A byte-range lock waits for its holder and goes with the holder's process.
  OVERLAPPED overlapped{};
  if (!LockFileEx(hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped)) {
    strError = WindowsErrorText(GetLastError());
    CloseHandle(hFile);
    return false;
  }
  m_hLock = reinterpret_cast<std::intptr_t>(hFile);
  return true;
}

void CDurableFile::ReleaseLock() noexcept {
  if (m_hLock == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_hLock));  // closing lets go of the lock
  m_hLock = -1;
}
