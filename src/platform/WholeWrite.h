// WriteWhole: writes every byte of a text to an open file, in as many calls
// as the system takes; shared by the POSIX and Windows sides of CDurableFile
// and WriteOutputFile (DurableFile_*.cpp and OutputFile_*.cpp only).
// Failure: false, with errno (POSIX) or the thread's last error (Windows)
// telling why; a write that makes no progress counts as a full disk.
#pragma once

#include <string_view>

#if defined(_WIN32)
#include <windows.h>

inline bool WriteWhole(HANDLE hFile, std::string_view strData) {
  while (!strData.empty()) {
    const DWORD nChunk = strData.size() > 0x100000 ? 0x100000 : static_cast<DWORD>(strData.size());
    DWORD nWritten = 0;
    if (!WriteFile(hFile, strData.data(), nChunk, &nWritten, nullptr)) return false;
    if (nWritten == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    strData.remove_prefix(nWritten);
  }
  return true;
}
#else
#include <unistd.h>

#include <cerrno>

inline bool WriteWhole(int hFile, std::string_view strData) {
  while (!strData.empty()) {
    const ssize_t nWritten = ::write(hFile, strData.data(), strData.size());
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten < 0) return false;
    if (nWritten == 0) {
      errno = ENOSPC;
      return false;
    }
    strData.remove_prefix(static_cast<std::size_t>(nWritten));
  }
  return true;
}
#endif
