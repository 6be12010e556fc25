#include "platform/FilePath.h"

#include <algorithm>

std::string ToNativePath(std::string_view strPath) {
  // POSIX has only "/" as a separator; settings written for Windows use "\\".
  std::string strNative(strPath);
  std::replace(strNative.begin(), strNative.end(), '\\', '/');
  return strNative;
}

std::string ToEngineFileName(std::string_view strPath) { return ToNativePath(strPath); }
