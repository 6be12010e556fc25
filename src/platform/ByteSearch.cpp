#include "platform/ByteSearch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// The places in [p, p + 16) where the pattern may begin: its first byte, and
// with bTwo its second byte behind it too.
template <bool bTwo>
unsigned Candidates(const char* p, __m128i vFirst, __m128i vSecond) {
  __m128i vHits = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), vFirst);
  if constexpr (bTwo) {
    vHits = _mm_and_si128(
        vHits, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), vSecond));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(vHits));
}

// FindBytes over p to pLast (the last place where the pattern may begin), at
// least 16 places: sixteen places a step; the last step overlaps the one
// before and looks only at the places that one did not. With bTwo the second
// load reads up to p + 16 <= pLast + 1, which lies before the text's end for
// a pattern of two bytes or more.
template <bool bTwo>
const char* FindInSteps(const char* p, const char* pLast, std::string_view pattern) {
  const __m128i vFirst = _mm_set1_epi8(pattern[0]);
  const __m128i vSecond = _mm_set1_epi8(bTwo ? pattern[1] : pattern[0]);
  const std::size_t nChecked = bTwo ? 2 : 1;  // bytes that the candidates already match
  unsigned nSkip = 0;
  for (;;) {
    unsigned nMask = Candidates<bTwo>(p, vFirst, vSecond) & (0xFFFFu << nSkip);
    while (nMask != 0) {
      const char* const pCandidate = p + __builtin_ctz(nMask);
      if (SameBytes(pCandidate + nChecked, pattern.data() + nChecked, pattern.size() - nChecked)) {
        return pCandidate;
      }
      nMask &= nMask - 1;
    }
    if (p + 15 == pLast) return nullptr;
    if (pLast - p >= 31) {
      p += 16;
    } else {
      nSkip = static_cast<unsigned>(p + 16 - (pLast - 15));
      p = pLast - 15;
    }
  }
}
#endif

}  // namespace

std::size_t FindBytes(std::string_view text, std::string_view pattern, std::size_t nStart) {
  const std::size_t nPattern = pattern.size();
  if (nStart > text.size()) return std::string_view::npos;
  if (nPattern == 0) return nStart;
  if (nPattern > text.size() - nStart) return std::string_view::npos;
  const char* const pText = text.data();
  const char* p = pText + nStart;
  const char* const pLast = pText + text.size() - nPattern;  // the last place it may begin
#if defined(__SSE2__)
  if (pLast - p >= 15) {
    const char* const pFound = nPattern >= 2 ? FindInSteps<true>(p, pLast, pattern)
                                             : FindInSteps<false>(p, pLast, pattern);
    return pFound ? static_cast<std::size_t>(pFound - pText) : std::string_view::npos;
  }
#endif
  for (; p <= pLast; ++p) {
    if (*p == pattern[0] && SameBytes(p + 1, pattern.data() + 1, nPattern - 1)) {
      return static_cast<std::size_t>(p - pText);
    }
  }
  return std::string_view::npos;
}

std::size_t FindLastByte(std::string_view text, char ch) {
  const char* const pText = text.data();
  const char* pEnd = pText + text.size();
#if defined(__SSE2__)
  const __m128i vChar = _mm_set1_epi8(ch);
  while (pEnd - pText >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEnd - 16));
    const auto nMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vChar)));
    if (nMask != 0) return static_cast<std::size_t>(pEnd - 16 - pText) + 31 - __builtin_clz(nMask);
    pEnd -= 16;
  }
#endif
  while (pEnd > pText) {
    --pEnd;
    if (*pEnd == ch) return static_cast<std::size_t>(pEnd - pText);
  }
  return std::string_view::npos;
}
