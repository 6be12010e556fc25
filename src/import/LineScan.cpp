#include "import/LineScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kEndOfFile = '\x1A';

bool IsLineSpecial(char c) { return c == '\n' || c == '\r' || c == '\0' || c == kEndOfFile; }

}  // namespace

const char* FindLineSpecialPortable(const char* p, const char* pEnd) {
  while (p < pEnd && !IsLineSpecial(*p)) ++p;
  return p;
}

const char* FindLineSpecial(const char* p, const char* pEnd) {
#if defined(__SSE2__)
  // Sixteen bytes a step: one compare per special byte, one mask of the hits.
  const __m128i vLf = _mm_set1_epi8('\n');
  const __m128i vCr = _mm_set1_epi8('\r');
  const __m128i vNul = _mm_setzero_si128();
  const __m128i vEof = _mm_set1_epi8(kEndOfFile);
  while (pEnd - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i vHits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, vLf), _mm_cmpeq_epi8(v, vCr)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, vNul), _mm_cmpeq_epi8(v, vEof)));
    const int nMask = _mm_movemask_epi8(vHits);
    if (nMask != 0) return p + __builtin_ctz(static_cast<unsigned>(nMask));
    p += 16;
  }
#endif
  return FindLineSpecialPortable(p, pEnd);
}
