/*
 * Turns backslashes into slashes, except where the build targets Windows.
 */
#include "platform/FilePath.h"

#include <algorithm>

std::string ToNativePath(std::string_view strPath) {
  std::string strNative(strPath);
#ifndef _WIN32
  std::replace(strNative.begin(), strNative.end(), '\\', '/');
#endif
  return strNative;
}
