/*
 * Carries paths between the ANSI code page, UTF-16 and UTF-8, and opens files and makes folders
 * through wide names. Two private converters do the work, and the public functions choose the code
 * page. An empty wide result stands for both an empty path and a failed conversion, so callers
 * test for it before they go on.
 */
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FilePath.h"
#include "platform/WindowsError.h"

namespace {

std::wstring ToWide(std::string_view str, UINT nCodePage) {
  // Windows treats a length of 0 as an error, so empty text is answered here.
  if (str.empty()) return std::wstring();
  const int nBytes = static_cast<int>(str.size());
  // The first call only measures and the second fills the buffer, so both need the same flags and
  // input. The strict flag makes invalid bytes fail instead of being replaced. As the length is
  // passed explicitly, no closing NUL is counted.
  const int nWide =
      MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, str.data(), nBytes, nullptr, 0);
  if (nWide <= 0) return std::wstring();
  std::wstring strWide(static_cast<std::size_t>(nWide), L'\0');
  MultiByteToWideChar(nCodePage, MB_ERR_INVALID_CHARS, str.data(), nBytes, strWide.data(), nWide);
  return strWide;
}

std::string FromWide(std::wstring_view str, UINT nCodePage) {
  if (str.empty()) return std::string();
  const int nWide = static_cast<int>(str.size());
  // Flags of 0 let a character the code page lacks be replaced, so unlike ToWide this does not
  // fail on it.
  const int nBytes =
      WideCharToMultiByte(nCodePage, 0, str.data(), nWide, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return std::string();
  std::string strBytes(static_cast<std::size_t>(nBytes), '\0');
  WideCharToMultiByte(nCodePage, 0, str.data(), nWide, strBytes.data(), nBytes, nullptr, nullptr);
  return strBytes;
}

}  // namespace

std::string ToNativePath(std::string_view strPath) {
  // Windows takes "\" and "/" alike.
  return std::string(strPath);
}

std::string ToEngineFileName(std::string_view strPath) {
  // A text that is not valid in the code page keeps its bytes: SQLite then
  // fails to open it, with its own message.
  const std::wstring strWide = ToWide(strPath, CP_ACP);
  return strWide.empty() ? std::string(strPath) : FromWide(strWide, CP_UTF8);
}

std::wstring ToWidePath(std::string_view strPath) { return ToWide(strPath, CP_ACP); }

std::string FromWidePath(std::wstring_view strPath) { return FromWide(strPath, CP_ACP); }

std::string ReadFileStart(std::string_view strPath, std::size_t nBytes) {
  const std::wstring strWide = ToWidePath(strPath);
  if (strWide.empty()) return std::string();
  std::FILE* pFile = _wfopen(strWide.c_str(), L"rb");
  if (!pFile) return std::string();
  std::string strStart(nBytes, '\0');
  strStart.resize(std::fread(strStart.data(), 1, nBytes, pFile));
  // The error flag must be read while the stream is still open.
  const bool bFailed = std::ferror(pFile) != 0;
  std::fclose(pFile);
  return bFailed ? std::string() : strStart;
}

bool MakeFolders(std::string_view strFolder, std::string& strError) {
  const std::wstring strWide = ToWidePath(strFolder);
  if (strWide.empty()) {
    strError = WindowsErrorText(ERROR_INVALID_NAME);
    return false;
  }
  const std::filesystem::path folder(strWide);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The result of create_directories is false for a folder that was already there, so the error
  // code and this check decide instead.
  if (!error && std::filesystem::is_directory(folder, error)) return true;
  strError = error ? error.message() : WindowsErrorText(ERROR_DIRECTORY);
  return false;
}
