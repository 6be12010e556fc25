/*
 * Opens files and makes folders on POSIX from paths that may hold backslashes. Each function
 * passes its path through ToNativePath before the system or SQLite sees it. Failures come back as
 * return values.
 */
#include "platform/FilePath.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

std::string ToNativePath(std::string_view strPath) {
  // POSIX has only "/" as a separator; settings written for Windows use "\\".
  std::string strNative(strPath);
  std::replace(strNative.begin(), strNative.end(), '\\', '/');
  return strNative;
}

std::string ToEngineFileName(std::string_view strPath) { return ToNativePath(strPath); }

std::string ReadFileStart(std::string_view strPath, std::size_t nBytes) {
  std::FILE* pFile = std::fopen(ToNativePath(strPath).c_str(), "rb");
  if (!pFile) return std::string();
  std::string strStart(nBytes, '\0');
  // Cuts the buffer to what was read: 16 asked of a 5-byte file leaves 5.
  strStart.resize(std::fread(strStart.data(), 1, nBytes, pFile));
  // Has to be asked before fclose, which ends the stream's life.
  const bool bFailed = std::ferror(pFile) != 0;
  std::fclose(pFile);
  return bFailed ? std::string() : strStart;
}

bool MakeFolders(std::string_view strFolder, std::string& strError) {
  const std::filesystem::path folder(ToNativePath(strFolder));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error && std::filesystem::is_directory(folder, error)) return true;
  strError = error ? error.message() : "Not a directory";
  return false;
}
