/*
 * Walks a strftime pattern byte by byte and writes plain bytes and expanded conversions into the
 * caller's buffer through Put and PutNumber, which share one running length. Each append reports
 * whether it fitted, and the first that did not ends the call with 0. The terminating NUL is
 * written only after the whole pattern, so the appends keep a byte free for it. Month and day
 * names come from the header's tables, not from a locale.
 */
#include "platform/CLocaleFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Appends the text to pBuffer at nLength; false when it does not fit.
bool Put(char* pBuffer, std::size_t nSize, std::size_t& nLength, std::string_view str) {
  // The >= keeps one byte for the closing NUL: in a buffer of 8 bytes a text of 7 fits (0 + 7 <
  // 8), one of 8 does not. A refused text leaves buffer and length as they were.
  if (nLength + str.size() >= nSize) return false;
  std::memcpy(pBuffer + nLength, str.data(), str.size());
  nLength += str.size();
  return true;
}

// nWidth is the least number of characters, filled with zeros, and not a limit: 9 at width 2 gives
// 09, 2005 at width 1 gives 2005.
bool PutNumber(char* pBuffer, std::size_t nSize, std::size_t& nLength, int nValue, int nWidth) {
  char digits[16];
  const int nDigits = std::snprintf(digits, sizeof digits, "%0*d", nWidth, nValue);
  return nDigits > 0 &&
         Put(pBuffer, nSize, nLength, std::string_view(digits, static_cast<std::size_t>(nDigits)));
}

}  // namespace

std::size_t FormatInCLocale(char* pBuffer, std::size_t nSize, const char* pszPattern,
                            const SCalendarTime& time) {
  if (nSize == 0) return 0;
  std::size_t nLength = 0;
  const auto month = [&](bool bFull) {
    const char* psz = time.month >= 0 && time.month < 12 ? kCLocaleMonths[time.month] : "?";
    // The minimum matters for the "?" of a month out of range, where a view of 3 bytes would run
    // past the literal.
    return bFull ? std::string_view(psz)
                 : std::string_view(psz, std::min<std::size_t>(3, std::strlen(psz)));
  };
  const auto day = [&](bool bFull) {
    const char* psz =
        time.dayOfWeek >= 0 && time.dayOfWeek < 7 ? kCLocaleDays[time.dayOfWeek] : "?";
    return bFull ? std::string_view(psz)
                 : std::string_view(psz, std::min<std::size_t>(3, std::strlen(psz)));
  };
  // Hours 0 and 12 both show as 12; 14 gives 2.
  const int nHour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  // Counts the weeks begun on nFirstDay (0 Sunday, 1 Monday) up to this day; days before the
  // year's first such day fall in week 0. nWeekday is the days since the last nFirstDay. For
  // dayOfYear 277, a Wednesday (3), counted from Monday, it is 2, and (277 + 7 - 2) / 7 gives week
  // 40.
  const auto week = [&](int nFirstDay) {
    const int nWeekday = (time.dayOfWeek - nFirstDay + 7) % 7;
    return (time.dayOfYear + 7 - nWeekday) / 7;
  };
  for (const char* p = pszPattern; *p != '\0'; ++p) {
    bool bOk = true;
    if (*p != '%') {
      bOk = Put(pBuffer, nSize, nLength, std::string_view(p, 1));
    } else {
      ++p;
      if (*p == '#') ++p;  // the Microsoft flag for "no leading zeros" is not used here
      switch (*p) {
        case 'a':
          bOk = Put(pBuffer, nSize, nLength, day(false));
          break;
        case 'A':
          bOk = Put(pBuffer, nSize, nLength, day(true));
          break;
        case 'b':
          bOk = Put(pBuffer, nSize, nLength, month(false));
          break;
        case 'B':
          bOk = Put(pBuffer, nSize, nLength, month(true));
          break;
        case 'c':
          // The && chain writes the parts in order and stops at the first that does not fit. The
          // year counts from 1900, so 105 gives 2005 % 100 and prints as 05.
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2) &&
                Put(pBuffer, nSize, nLength, " ") &&
                PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'd':
          bOk = PutNumber(pBuffer, nSize, nLength, time.day, 2);
          break;
        case 'H':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2);
          break;
        case 'I':
          bOk = PutNumber(pBuffer, nSize, nLength, nHour12, 2);
          break;
        case 'j':
          bOk = PutNumber(pBuffer, nSize, nLength, time.dayOfYear + 1, 3);
          break;
        case 'm':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2);
          break;
        case 'M':
          bOk = PutNumber(pBuffer, nSize, nLength, time.minute, 2);
          break;
        case 'p':
          bOk = Put(pBuffer, nSize, nLength, time.hour < 12 ? "AM" : "PM");
          break;
        case 'S':
          bOk = PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'U':
          bOk = PutNumber(pBuffer, nSize, nLength, week(0), 2);
          break;
        case 'w':
          bOk = PutNumber(pBuffer, nSize, nLength, time.dayOfWeek, 1);
          break;
        case 'W':
          bOk = PutNumber(pBuffer, nSize, nLength, week(1), 2);
          break;
        case 'x':
        case 'D':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2);
          break;
        case 'T':
        case 'X':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'y':
          bOk = PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2);
          break;
        case 'Y':
          bOk = PutNumber(pBuffer, nSize, nLength, time.year + 1900, 1);
          break;
        case 'C':
          bOk = PutNumber(pBuffer, nSize, nLength, (time.year + 1900) / 100, 2);
          break;
        case 'e': {
          char szDay[4];
          // Padded with a blank instead of a zero, which PutNumber cannot do.
          std::snprintf(szDay, sizeof szDay, "%2d", time.day);
          bOk = Put(pBuffer, nSize, nLength, szDay);
          break;
        }
        case 'h':
          bOk = Put(pBuffer, nSize, nLength, month(false));
          break;
        case 'n':
          bOk = Put(pBuffer, nSize, nLength, "\n");
          break;
        case 't':
          bOk = Put(pBuffer, nSize, nLength, "\t");
          break;
        case 'F':
          bOk = PutNumber(pBuffer, nSize, nLength, time.year + 1900, 1) &&
                Put(pBuffer, nSize, nLength, "-") &&
                PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "-") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2);
          break;
        case 'R':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2);
          break;
        case '%':
          bOk = Put(pBuffer, nSize, nLength, "%");
          break;
        case '\0':
          // Steps back one byte so that the loop's ++p lands on the NUL again and ends there;
          // without it the loop would read past the pattern's end.
          --p;
          break;  // a lone "%" at the end writes nothing
        default:
          // Copies the unknown letter together with the byte before it, so %Q comes out as %Q.
          bOk = Put(pBuffer, nSize, nLength, std::string_view(p - 1, 2));
          break;
      }
    }
    if (!bOk) return 0;
  }
  // A pattern that yields no text, such as an empty one, also returns 0, but leaves a valid empty
  // string here.
  pBuffer[nLength] = '\0';
  return nLength;
}
