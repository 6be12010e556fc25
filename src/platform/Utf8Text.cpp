/*
 * Walks a text character by character: Utf8CharLength judges the bytes at one position, and
 * MakeValidUtf8 either steps over that length or replaces a single byte.
 */
#include "platform/Utf8Text.h"

std::size_t Utf8CharLength(std::string_view strText, std::size_t nPos) {
  const auto Byte = [&](std::size_t n) { return static_cast<unsigned char>(strText[n]); };
  const unsigned char c = Byte(nPos);
  if (c < 0x80) return 1;
  std::size_t nLength = 0;
  unsigned char nMin = 0x80;
  unsigned char nMax = 0xBF;  // the bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    nLength = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nLength = 3;
    // The narrower second byte shuts out overlong forms after 0xE0 and 0xF0, surrogates after
    // 0xED, and values past U+10FFFF after 0xF4.
    if (c == 0xE0) nMin = 0xA0;
    if (c == 0xED) nMax = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nLength = 4;
    if (c == 0xF0) nMin = 0x90;
    if (c == 0xF4) nMax = 0x8F;
  } else {
    return 0;
  }
  if (nPos + nLength > strText.size()) return 0;
  if (Byte(nPos + 1) < nMin || Byte(nPos + 1) > nMax) return 0;
  for (std::size_t i = 2; i < nLength; ++i) {
    if (Byte(nPos + i) < 0x80 || Byte(nPos + i) > 0xBF) return 0;
  }
  return nLength;
}

void MakeValidUtf8(std::string& strText) {
  std::size_t nPos = 0;
  while (nPos < strText.size()) {
    const std::size_t nLength = strText[nPos] == '\0' ? 0 : Utf8CharLength(strText, nPos);
    if (nLength > 0) {
      nPos += nLength;
      continue;
    }
    strText.replace(nPos, 1, "\xEF\xBF\xBD");
    // Steps over the three bytes just written, so that the following byte is judged afresh.
    nPos += 3;
  }
}
