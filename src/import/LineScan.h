// The line reader's inner search: where in a buffer the next byte lies that
// ends or changes a line (LF, CR, NUL or 0x1A). FindLineSpecial uses SSE2
// where the compiler offers it (every x86-64 compiler does) and the portable
// byte loop elsewhere; both give the same result for any bytes.
//
// Why SSE2 stays: on bench/logreader_bench the reader with the head-line and
// rule cuts ran at 1.77-1.85 GB/s with it against 1.55-1.58 GB/s with the C
// library's strcspn (a NUL-ended buffer), and import_bench's 50-rule import
// took 0.184 s against 0.200-0.209 s, on the 2-core development machine.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first LF, CR, NUL or 0x1A in [p, pEnd), or pEnd. Inline: the reader
// calls it once a line.
const char* FindLineSpecialPortable(const char* p, const char* pEnd);

inline const char* FindLineSpecial(const char* p, const char* pEnd) {
#if defined(__SSE2__)
  // Sixteen bytes a step: one compare per special byte, one mask of the hits.
  const __m128i vLf = _mm_set1_epi8('\n');
  const __m128i vCr = _mm_set1_epi8('\r');
  const __m128i vNul = _mm_setzero_si128();
  const __m128i vEof = _mm_set1_epi8('\x1A');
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
