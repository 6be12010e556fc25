#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/FilePath.h"
#include "platform/LockedFile.h"
#include "platform/WindowsError.h"

namespace {

// strPath made absolute by the current folder (and drive); the path itself
// when Windows cannot say.
std::string AbsolutePath(const std::wstring& strWide, std::string_view strPath) {
  const DWORD nNeeded = GetFullPathNameW(strWide.c_str(), 0, nullptr, nullptr);
  if (nNeeded == 0) return std::string(strPath);
  std::wstring strFull(nNeeded, L'\0');
  const DWORD nLength = GetFullPathNameW(strWide.c_str(), nNeeded, strFull.data(), nullptr);
  if (nLength == 0 || nLength >= nNeeded) return std::string(strPath);
  strFull.resize(nLength);
  return FromWidePath(strFull);
}

// The reason of a failed CreateFileW in the words the POSIX build uses.
std::string OpenErrorText(DWORD nError, const std::wstring& strWide) {
  switch (nError) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "locked by another program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return std::generic_category().message(ENOENT);
    case ERROR_ACCESS_DENIED: {
      // A folder opened as a file fails with "access denied" too.
      const DWORD nAttributes = GetFileAttributesW(strWide.c_str());
      if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::generic_category().message(EISDIR);
      }
      return std::generic_category().message(EACCES);
    }
    default:
      return WindowsErrorText(nError);
  }
}

}  // namespace

CLockedFile::~CLockedFile() { Close(); }

bool CLockedFile::Open(std::string_view strPath) {
  Close();
  m_strOpenError.clear();
  const std::wstring strWide = ToWidePath(strPath);
  m_strFilePath = strWide.empty() ? std::string(strPath) : AbsolutePath(strWide, strPath);
  if (strPath.empty()) {
    m_strOpenError = "no file is named";
    return false;
  }
  if (strWide.empty()) {
    m_strOpenError = "the name is not text in the ANSI code page";
    return false;
  }
  // Share mode 0: while the import runs, no other program may open the log,
  // and an open fails while another program has it open.
  const HANDLE hFile = CreateFileW(strWide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    m_strOpenError = OpenErrorText(GetLastError(), strWide);
    return false;
  }
  if (GetFileType(hFile) != FILE_TYPE_DISK) {
    // Only a file on disk is a log: a pipe or a device fails the open.
    CloseHandle(hFile);
    m_strOpenError = "not a regular file";
    return false;
  }
  m_hFile = reinterpret_cast<std::intptr_t>(hFile);
  return true;
}

void CLockedFile::Close() noexcept {
  if (m_hFile == kNoFile) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_hFile));
  m_hFile = kNoFile;
}

long CLockedFile::Read(char* pBuffer, std::size_t nCount) {
  if (m_hFile == kNoFile) {
    errno = EBADF;
    return -1;
  }
  const DWORD nWanted = nCount > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nCount);
  DWORD nRead = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(m_hFile), pBuffer, nWanted, &nRead, nullptr)) {
    errno = EIO;
    return -1;
  }
  return static_cast<long>(nRead);
}

long CLockedFile::ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) {
  if (m_hFile == kNoFile) {
    errno = EBADF;
    return -1;
  }
  const auto hFile = reinterpret_cast<HANDLE>(m_hFile);
  // A read at an offset moves a synchronous handle's file pointer: it is put
  // back, so that Read goes on where it was.
  LARGE_INTEGER current{};
  if (!SetFilePointerEx(hFile, LARGE_INTEGER{}, &current, FILE_CURRENT)) {
    errno = EIO;
    return -1;
  }
  const DWORD nWanted = nCount > 0x40000000 ? 0x40000000 : static_cast<DWORD>(nCount);
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(nOffset);
  position.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
  DWORD nRead = 0;
  const bool bRead = ReadFile(hFile, pBuffer, nWanted, &nRead, &position) ||
                     GetLastError() == ERROR_HANDLE_EOF;
  if (!SetFilePointerEx(hFile, current, nullptr, FILE_BEGIN) || !bRead) {
    errno = EIO;
    return -1;
  }
  return static_cast<long>(nRead);
}

std::uint64_t CLockedFile::ParallelReadSize() const { return 0; }
