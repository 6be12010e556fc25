/*
 * Checks the formatter first against fixed texts and tight buffers, then, outside Windows, against
 * the C library's strftime_l with an explicit "C" locale object, so that the process locale plays
 * no part.
 */
#include "platform/CLocaleFormat.h"

#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <locale.h>
#include <time.h>
#endif

namespace {

TEST(CLocaleFormatTest, FormatInCLocaleUsesEveryField) {
  // The formatter takes each field as given and does not derive one from another, so weekday and
  // day of the year are set to match 5 October 2005. dayOfYear counts from 0, hence 278 for %j.
  SCalendarTime time;
  time.second = 9;
  time.minute = 7;
  time.hour = 14;
  time.day = 5;
  time.month = 9;  // October
  time.year = 105;
  time.dayOfWeek = 3;
  time.dayOfYear = 277;
  char buffer[64];
  const std::size_t nLen =
      FormatInCLocale(buffer, sizeof buffer, "%d. %b %Y  %H:%M:%S %A %B %j %p", time);
  EXPECT_EQ(std::string(buffer, nLen), "05. Oct 2005  14:07:09 Wednesday October 278 PM");
}

TEST(CLocaleFormatTest, FormatInCLocaleThatDoesNotFitGivesZero) {
  SCalendarTime time;
  time.day = 1;
  char buffer[8];
  EXPECT_EQ(FormatInCLocale(buffer, sizeof buffer, "%Y-%m-%d", time), 0u);  // 10 bytes + NUL
  // Seven bytes and the NUL fill the buffer exactly. The fields left at 0 print as year 1900 and
  // month 01.
  EXPECT_EQ(FormatInCLocale(buffer, sizeof buffer, "%Y-%m", time), 7u);
  EXPECT_EQ(std::string(buffer, 7), "1900-01");
}

#if !defined(_WIN32)
// Every conversion against glibc's own strftime in the "C" locale, over dates
// that cover each month and weekday, the start and end of the year and both
// halves of the day; only %c has the Microsoft form.
TEST(CLocaleFormatTest, AgreesWithTheCLibraryInTheCLocale) {
  const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(cLocale, static_cast<locale_t>(0));
  const char* const pszConversions[] = {
      "%a",   "%A", "%b", "%B", "%d", "%H", "%I", "%j", "%m", "%M",
      "%p",   "%S", "%U", "%w", "%W", "%x", "%X", "%y", "%Y", "%C",
      "%e",   "%h", "%n", "%t", "%D", "%F", "%R", "%T", "%%", "%d. %b %Y  %H:%M:%S",
      "plain"};
  for (int nDay = 0; nDay < 800; nDay += 13) {
    // Each round moves on by 39 days and about 13 hours, so weekday and hour shift too; the last
    // round falls in 1976.
    time_t when = static_cast<time_t>(nDay) * 86400 * 3 + nDay * 3607;  // from 1970 on
    tm parts{};
    gmtime_r(&when, &parts);
    SCalendarTime time;
    time.second = parts.tm_sec;
    time.minute = parts.tm_min;
    time.hour = parts.tm_hour;
    time.day = parts.tm_mday;
    time.month = parts.tm_mon;
    time.year = parts.tm_year;
    time.dayOfWeek = parts.tm_wday;
    time.dayOfYear = parts.tm_yday;
    for (const char* pszPattern : pszConversions) {
      char szOurs[64];
      char szTheirs[64];
      const std::size_t nOurs = FormatInCLocale(szOurs, sizeof szOurs, pszPattern, time);
      const std::size_t nTheirs =
          strftime_l(szTheirs, sizeof szTheirs, pszPattern, &parts, cLocale);
      // Building both strings from the returned lengths compares the lengths as well as the bytes.
      EXPECT_EQ(std::string(szOurs, nOurs), std::string(szTheirs, nTheirs))
          << pszPattern << " on day " << nDay;
    }
  }
  freelocale(cLocale);
}
#endif

}  // namespace
