// CDateLocale: the month names and the numeric date order of one LC_TIME
// locale, read once when the object is built (platform/LocaleInfo.h) without
// touching the process locale. CDateTimeValue::Parse asks it for the
// month a word names and for the order of day, month and year in "9/27/2005".
//
// Promises:
// - Construction never throws for an unknown locale name; IsLoaded() tells
//   whether the locale existed. A locale that is missing leaves the "C"
//   defaults: English month names only, month-day-year order.
// - English month names (abbreviated and full, any ASCII letter case) are
//   known under every locale; the locale's own names (abbreviated, full and
//   the alternative forms) are kept as bytes in the locale's code set and
//   compared with ASCII letters folded to lower case.
// - FindMonth and GetOrder allocate nothing and call no libc locale function.
// - User() is built on first use from the environment (LC_ALL, LC_TIME,
//   LANG) and lives until the process ends; its first use is thread-safe.
#pragma once

#include <string_view>

#include "platform/AsciiCase.h"

class CDateLocale {
 public:
  // Order of the three numbers in a numeric date.
  enum class Order : unsigned char { MonthDayYear, DayMonthYear, YearMonthDay };

  // The "C" locale: English names only, month-day-year order.
  CDateLocale();
  // The LC_TIME part of the named locale ("" means the environment's).
  explicit CDateLocale(const char* pszLocaleName);

  // The locale of the user's environment, built once.
  static const CDateLocale& User();

  bool IsLoaded() const { return m_bLoaded; }
  Order GetOrder() const { return m_order; }

  // 1 to 12 when strWord (letters only, no blanks) names a month in English
  // or in this locale; 0 otherwise.
  int FindMonth(std::string_view strWord) const;

  // The bytes of a word as the parser cuts them: ASCII letters and every
  // byte of a multi-byte or high-half character, so "Mär" is one word in
  // UTF-8 and in ISO-8859-1.
  static constexpr bool IsWordByte(char ch) {
    return IsAsciiLetter(ch) || static_cast<unsigned char>(ch) >= 0x80;
  }

 private:
  static constexpr int kMaxNameLen = 40;
  static constexpr int kMaxNames = 48;  // four forms of twelve months

  struct SMonthName {
    unsigned char len;
    unsigned char month;
    char text[kMaxNameLen];
  };

  void AddName(std::string_view strName, int nMonth);

  SMonthName m_names[kMaxNames];
  int m_nNames = 0;
  Order m_order = Order::MonthDayYear;
  bool m_bLoaded = false;
};
