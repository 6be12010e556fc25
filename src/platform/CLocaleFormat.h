// FormatInCLocale: strftime in the "C" locale, written out in portable code,
// the same on every system: the C library's strftime follows the process
// locale, which the program does not own, and Windows' C library has no
// strftime_l. So "%b" is "Jan" to "Dec" under any locale.
//
// Promises:
// - Every conversion of C99's strftime in the "C" locale, and the POSIX
//   additions %e, %D, %F, %R, %T, %C, %h, %n, %t, gives what glibc's strftime
//   gives in the "C" locale, except %c, which takes the Microsoft C library's
//   form "%m/%d/%y %H:%M:%S". An unknown conversion is copied as written.
// - No call allocates or throws.
#pragma once

#include <cstddef>

// Broken-down time as strftime reads it (the fields of struct tm).
struct SCalendarTime {
  int second = 0;     // 0 to 59
  int minute = 0;     // 0 to 59
  int hour = 0;       // 0 to 23
  int day = 0;        // 1 to 31
  int month = 0;      // 0 to 11
  int year = 0;       // years since 1900
  int dayOfWeek = 0;  // 0 = Sunday
  int dayOfYear = 0;  // 0 to 365
};

// The "C" locale's month names from January on, and day names from Sunday on.
inline constexpr const char* kCLocaleMonths[12] = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
inline constexpr const char* kCLocaleDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                "Thursday", "Friday", "Saturday"};

// strftime of pszPattern in the "C" locale into pBuffer (nSize bytes): the
// length written without the terminating NUL, or 0 when the text does not
// fit (then pBuffer holds nothing usable).
std::size_t FormatInCLocale(char* pBuffer, std::size_t nSize, const char* pszPattern,
                            const SCalendarTime& time);
