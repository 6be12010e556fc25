/*
 * Turns ANSI text into UTF-8 by way of UTF-16, after a check that leaves valid UTF-8 alone.
 */
#include <windows.h>

#include "platform/SystemText.h"
#include "platform/Utf8Text.h"

namespace {

bool IsValidUtf8(const std::string& strText) {
  for (std::size_t nPos = 0; nPos < strText.size();) {
    const unsigned char c = static_cast<unsigned char>(strText[nPos]);
    if (c < 0x80) {
      ++nPos;
      continue;
    }
    const std::size_t nLength = Utf8CharLength(strText, nPos);
    // A length of 0 marks a byte sequence that is not UTF-8; it would also keep the loop from
    // advancing.
    if (nLength == 0) return false;
    nPos += nLength;
  }
  return true;
}

}  // namespace

void SystemTextToUtf8(std::string& strText) {
  // Empty text counts as valid and returns here, so the conversions below get at least one byte.
  if (GetACP() == CP_UTF8 || IsValidUtf8(strText)) return;
  const int nBytes = static_cast<int>(strText.size());
  // Without MB_ERR_INVALID_CHARS a byte that the code page lacks becomes
  // its default character instead of failing the whole text.
  const int nWide = MultiByteToWideChar(CP_ACP, 0, strText.data(), nBytes, nullptr, 0);
  if (nWide <= 0) return;
  std::wstring strWide(static_cast<std::size_t>(nWide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, strText.data(), nBytes, strWide.data(), nWide);
  // Each first call only measures. In code page 1252 the 3 bytes "30\xB0" become 3 wide characters
  // and then 4 bytes of UTF-8.
  const int nUtf8 =
      WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
  if (nUtf8 <= 0) return;
  std::string strUtf8(static_cast<std::size_t>(nUtf8), '\0');
  WideCharToMultiByte(CP_UTF8, 0, strWide.data(), nWide, strUtf8.data(), nUtf8, nullptr, nullptr);
  // Replaced only at the end, so a failed measurement leaves the text as it was.
  strText = std::move(strUtf8);
}
