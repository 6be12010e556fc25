/*
 * Folds whole texts through the header's one-byte functions, so lengths stay and bytes other than
 * ASCII letters keep their value.
 */
#include "platform/AsciiCase.h"

#include <cstddef>

std::string AsciiUpper(std::string_view str) {
  std::string strUpper(str);
  for (char& ch : strUpper) ch = AsciiUpper(ch);
  return strUpper;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}
