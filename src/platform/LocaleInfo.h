// LocaleInfo: what Zelbrun reads from the system's locales, without
// changing the process locale: the month names and date format of an LC_TIME
// locale and the code set of an LC_CTYPE locale.
// Only the platform files include a locale header: LocaleInfo_posix.cpp asks
// the C library; LocaleInfo_windows.cpp asks Windows (GetLocaleInfoEx, the
// ANSI code page, IsDBCSLeadByteEx) and takes C library style names
// ("de_DE.UTF-8" is the locale de-DE with its texts in UTF-8).
//
// Promises:
// - A locale name that is not installed is no error: the reading functions
//   return false or std::nullopt and leave their output alone.
// - "" as a locale name means the one the process environment selects
//   (LC_ALL, then the category's variable, then LANG).
// - Every call may throw std::bad_alloc.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The LC_TIME texts of one locale, as bytes in the locale's code set.
struct STimeLocaleTexts {
  std::string dateFormat;  // D_FMT, as "%d.%m.%Y" or "%m/%d/%Y"
  // Month names from January on; empty where the locale has no such form.
  std::array<std::string, 12> abbreviatedMonths;     // ABMON ("Jan", "Mär")
  std::array<std::string, 12> fullMonths;            // MON ("Januar")
  std::array<std::string, 12> altAbbreviatedMonths;  // the nominative forms of
  std::array<std::string, 12> altFullMonths;         // languages that inflect
};

// Reads the LC_TIME texts of the named locale into texts; false when the
// locale is not installed.
bool ReadTimeLocale(const char* pszLocaleName, STimeLocaleTexts& texts);

// The code set of the named locale's LC_CTYPE as the C library names it
// ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"); std::nullopt when the locale is
// not installed.
std::optional<std::string> ReadCodeSetName(const char* pszLocaleName);

// The system-wide code set that texts use where the system has one: the
// ANSI code page on Windows ("CP1252", "CP932"); std::nullopt on POSIX,
// where the user's LC_CTYPE locale decides.
std::optional<std::string> ReadAnsiCodeSetName();

// The lead bytes of a double-byte code set as the system knows them (Windows:
// IsDBCSLeadByteEx for "CP932" and the like); false, with leadBytes left
// alone, where the system has no such table for it.
bool ReadLeadBytes(std::string_view strCodeSetName, std::bitset<256>& leadBytes);
