// ASCII helpers for texts whose bytes are not tied to a locale: letter case
// as registry and environment names compare it, and the byte classes that
// the parsers of dates, settings and log lines skip. Only A-Z and a-z fold
// into each other; every other byte, also every byte from 0x80 on, stands for
// itself and is no letter, digit or blank here, whatever the locale. No call
// throws; the one-byte tests are constexpr and allocate nothing.
#pragma once

#include <string>
#include <string_view>

constexpr char AsciiLower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

constexpr char AsciiUpper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// A copy of str with a-z turned into A-Z.
std::string AsciiUpper(std::string_view str);

// True when a and b are equal without regard to ASCII letter case.
bool EqualsNoCase(std::string_view a, std::string_view b);

constexpr bool IsAsciiLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

constexpr bool IsAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The blank of INI lines and similar text: a space or a horizontal tab.
constexpr bool IsBlankOrTab(char ch) { return ch == ' ' || ch == '\t'; }

// The C library's white space in the "C" locale (isspace): space, '\t',
// '\n', '\v', '\f' and '\r'.
constexpr bool IsCSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
