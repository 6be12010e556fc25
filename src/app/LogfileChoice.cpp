/*
 * Prepares a file dialog from the configured log path and completes the path it gives back; only
 * the second step looks at the disk.
 */
#include "app/LogfileChoice.h"

#include <filesystem>
#include <system_error>

#include "platform/FilePath.h"

SLogfileDialogSetup LogfileDialogSetup(const std::string& strLogPath, const CCodePage& codePage) {
  const std::size_t nBackslash = codePage.FindLast(strLogPath, '\\');
  const std::size_t nSlash = codePage.FindLast(strLogPath, '/');
  std::size_t nSeparator = std::string::npos;
  if (nBackslash != std::string::npos) nSeparator = nBackslash;
  // npos is the largest size_t, so a missing backslash needs its own test: no slash position could
  // exceed it.
  if (nSlash != std::string::npos && (nSeparator == std::string::npos || nSlash > nSeparator)) {
    nSeparator = nSlash;
  }
  if (nSeparator == std::string::npos) return {std::string(), strLogPath};
  SLogfileDialogSetup setup;
  setup.strFolder = nSeparator == 0 ? "/" : ToNativePath(strLogPath.substr(0, nSeparator));
  setup.strFileName = strLogPath.substr(nSeparator + 1);
  return setup;
}

std::string WithDefaultExtension(const std::string& strChosenPath) {
  namespace fs = std::filesystem;
  const fs::path path(strChosenPath);
  if (strChosenPath.empty() || path.has_extension() || !path.has_filename()) return strChosenPath;
  std::error_code ec;
  // This overload does not throw; on an error it gives false and the extension is added.
  if (fs::exists(path, ec)) return strChosenPath;
  return strChosenPath + kLogfileDefaultExtension;
}
