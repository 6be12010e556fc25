// The names of the temporary files that CDurableFile and WriteOutputFile
// write beside their target, shared by their POSIX and Windows sides
// (DurableFile_*.cpp and OutputFile_*.cpp only): a file "name" has
// ".name.XXXXXX" (a plain write) and ".name.import-N" (a write prepared for
// the import numbered N) beside it. Pure text; no call throws except
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AsciiCase.h"

inline constexpr std::string_view kImportInfix = "import-";

// What ends a folder's name in a path: "/", and on Windows also "\\".
#if defined(_WIN32)
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// The folder of strPath: up to its last separator ("." when it has none, the
// root when that is its first byte).
inline std::string FolderOf(const std::string& strPath) {
  const std::size_t nSeparator = strPath.find_last_of(kPathSeparators);
  if (nSeparator == std::string::npos) return ".";
  return strPath.substr(0, nSeparator == 0 ? 1 : nSeparator);
}

// The name after strPath's last separator.
inline std::string BaseName(const std::string& strPath) {
  const std::size_t nSeparator = strPath.find_last_of(kPathSeparators);
  return nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
}

// N of a prepared file's name that begins with strPrefix (".name."), or
// nullopt when the name is not one, or N does not fit 64 bits.
inline std::optional<std::uint64_t> ImportNumberOf(std::string_view strEntry,
                                                   std::string_view strPrefix) {
  if (!strEntry.starts_with(strPrefix)) return std::nullopt;
  strEntry.remove_prefix(strPrefix.size());
  if (!strEntry.starts_with(kImportInfix)) return std::nullopt;
  strEntry.remove_prefix(kImportInfix.size());
  if (strEntry.empty() || strEntry.size() > 20) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t nNumber = 0;
  for (const char ch : strEntry) {
    if (!IsAsciiDigit(ch)) return std::nullopt;
    const auto nDigit = static_cast<std::uint64_t>(ch - '0');
    if (nNumber > (kMax - nDigit) / 10) return std::nullopt;
    nNumber = nNumber * 10 + nDigit;
  }
  return nNumber;
}

// Whether the name is strPrefix and six letters or digits: a plain write's.
inline bool IsPlainTemporary(std::string_view strEntry, std::string_view strPrefix) {
  if (!strEntry.starts_with(strPrefix) || strEntry.size() != strPrefix.size() + 6) return false;
  for (const char ch : strEntry.substr(strPrefix.size())) {
    if (!IsAsciiDigit(ch) && !IsAsciiLetter(ch)) return false;
  }
  return true;
}
