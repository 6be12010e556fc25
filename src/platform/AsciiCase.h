// Letter case of ASCII text, as registry and environment names compare:
// only A-Z and a-z fold into each other; every other byte stands for itself,
// whatever the locale. No call throws.
#pragma once

#include <string_view>

constexpr char AsciiLower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// True when a and b are equal without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);
