// Byte searches for the short lines of a filter log, where a call of the C
// library's memchr and memcmp costs more than the search itself. FindBytes
// and FindLastByte give exactly what std::string_view's find and rfind give,
// SameBytes what memcmp(...) == 0 gives;
// they test 16 bytes a step with SSE2 where the compiler offers it (every
// x86-64 compiler does) and go byte by byte elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The first position at or after nStart where pattern begins, or npos.
std::size_t FindBytes(std::string_view text, std::string_view pattern, std::size_t nStart = 0);
// The last position of ch, or npos.
std::size_t FindLastByte(std::string_view text, char ch);

// Whether the nCount bytes at p equal those at pOther: eight bytes a step,
// the last step overlapping the one before; inline, as the texts compared
// (keys, date parts, the rest of a marker) are a few dozen bytes at most.
inline bool SameBytes(const char* p, const char* pOther, std::size_t nCount) {
  if (nCount < 8) {
    for (std::size_t i = 0; i < nCount; ++i) {
      if (p[i] != pOther[i]) return false;
    }
    return true;
  }
  auto load8 = [](const char* pAt) {
    std::uint64_t n;
    std::memcpy(&n, pAt, sizeof n);
    return n;
  };
  for (std::size_t i = 0; i + 8 < nCount; i += 8) {
    if (load8(p + i) != load8(pOther + i)) return false;
  }
  return load8(p + nCount - 8) == load8(pOther + nCount - 8);
}

// strLeft == strRight, by SameBytes.
inline bool SameText(std::string_view strLeft, std::string_view strRight) {
  return strLeft.size() == strRight.size() &&
         SameBytes(strLeft.data(), strRight.data(), strLeft.size());
}
