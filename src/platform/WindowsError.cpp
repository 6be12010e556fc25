/*
 * Asks Windows for the message of an error code, copies it, trims its end, and falls back to the
 * number when no text is left.
 */
#include "platform/WindowsError.h"

#include <windows.h>

std::string WindowsErrorText(unsigned long nError) {
  char* pszText = nullptr;
  const DWORD nLength = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, nError, 0, reinterpret_cast<char*>(&pszText), 0, nullptr);
  std::string strText;
  if (nLength > 0 && pszText != nullptr) strText.assign(pszText, nLength);
  // FormatMessageA allocated this buffer itself, so it has to be released with LocalFree.
  if (pszText != nullptr) LocalFree(pszText);
  while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' ||
                              strText.back() == '.' || strText.back() == ' '))
    strText.pop_back();
  if (strText.empty()) strText = "Windows error " + std::to_string(nError);
  return strText;
}
