#include <windows.h>

#include <random>
#include <vector>

#include "platform/DurableFileNames.h"
#include "platform/FilePath.h"
#include "platform/OutputFile.h"
#include "platform/WholeWrite.h"
#include "platform/WindowsError.h"

// The temporary file is held open with no sharing while it is written: the
// clean-up of another run cannot delete it, and one that a killed run left
// can be deleted.

namespace {

// Deletes ".<name>.XXXXXX" files in strFolder that no live run holds open.
void RemoveLeftTemporaries(const std::string& strFolder, const std::string& strPrefix) {
  WIN32_FIND_DATAW found{};
  const HANDLE hFind = FindFirstFileW(ToWidePath(strFolder + "\\" + strPrefix + "*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> vecNames;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string strEntry = FromWidePath(found.cFileName);
    if (IsPlainTemporary(strEntry, strPrefix)) vecNames.push_back(std::move(strEntry));
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);
  for (const std::string& strEntry : vecNames) {
    DeleteFileW(ToWidePath(strFolder + "\\" + strEntry).c_str());
  }
}

// A target that exists and is no file on a disk (NUL, CON, a named pipe) is
// written in place. True when strPath is one; bWritten then tells whether
// that write worked.
bool WriteToDevice(const std::wstring& strWide, std::string_view strData, bool& bWritten) {
  const HANDLE hFile = CreateFileW(strWide.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(hFile) == FILE_TYPE_DISK) {
    CloseHandle(hFile);
    return false;
  }
  bWritten = WriteWhole(hFile, strData);
  const DWORD nError = GetLastError();
  CloseHandle(hFile);
  SetLastError(nError);
  return true;
}

}  // namespace

bool WriteOutputFile(const std::string& strPath, std::string_view strData, std::string& strError) {
  const std::wstring strWide = ToWidePath(strPath);
  if (strWide.empty()) {
    strError = WindowsErrorText(ERROR_INVALID_NAME);
    return false;
  }
  const DWORD nAttributes = GetFileAttributesW(strWide.c_str());
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    strError = "Is a directory";
    return false;
  }
  bool bWritten = false;
  if (WriteToDevice(strWide, strData, bWritten)) {
    if (!bWritten) strError = WindowsErrorText(GetLastError());
    return bWritten;
  }

  const std::string strFolder = FolderOf(strPath);
  // ".name.", built by appends: g++ 12 warns wrongly about "." + name + ".".
  std::string strPrefix(1, '.');
  strPrefix.append(BaseName(strPath)).push_back('.');
  RemoveLeftTemporaries(strFolder, strPrefix);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string strTemp;
  std::wstring strTempWide;
  HANDLE hFile = INVALID_HANDLE_VALUE;
  for (int nTry = 0; nTry < 100 && hFile == INVALID_HANDLE_VALUE; ++nTry) {
    strTemp = strFolder + "\\" + strPrefix;
    for (int i = 0; i < 6; ++i) strTemp.push_back(kLetters[random() % (sizeof kLetters - 1)]);
    strTempWide = ToWidePath(strTemp);
    hFile = CreateFileW(strTempWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (hFile == INVALID_HANDLE_VALUE) {
    strError = WindowsErrorText(GetLastError());
    return false;
  }
  const bool bFilled = WriteWhole(hFile, strData) && FlushFileBuffers(hFile);
  DWORD nError = bFilled ? ERROR_SUCCESS : GetLastError();
  CloseHandle(hFile);
  if (bFilled && MoveFileExW(strTempWide.c_str(), strWide.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (bFilled) nError = GetLastError();
  DeleteFileW(strTempWide.c_str());
  strError = WindowsErrorText(nError);
  return false;
}
