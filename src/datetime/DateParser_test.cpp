#include "datetime/DateParser.h"

#include <gtest/gtest.h>

namespace {

// The fast reader of the log's own form agrees with the general parser on
// what it accepts, and leaves everything else to it.
TEST(DateParserTest, CommonFormAgreesWithTheGeneralParser) {
  const CDateLocale locale;  // the "C" locale
  struct SCase {
    const char* pszText;
    bool bCommon;  // the fast reader takes it
  };
  const SCase cases[] = {
      {"27. Sep 2005  20:52:29", true},
      {"05 Oct 2005 00:00:00", true},
      {"29. Feb 2004  23:59:59 ", true},
      {"29. Feb 2005  23:59:59", false},  // no such day: the general parser decides
      {"27. Sep 2005  24:00:00", false},
      {"27-Sep-2005 20:52:29", false},
      {"2005-09-27 20:52:29", false},
      {"7. Sep 2005  20:52:29", false},
  };
  for (const SCase& c : cases) {
    SParsedDate common;
    SParsedDate general;
    const bool bGeneral = ParseDateFields(c.pszText, locale, general);
    ASSERT_EQ(ParseCommonDateForm(c.pszText, locale, common), c.bCommon) << c.pszText;
    if (!c.bCommon) continue;
    ASSERT_TRUE(bGeneral) << c.pszText;
    EXPECT_EQ(common.nYear, general.nYear) << c.pszText;
    EXPECT_EQ(common.nMonth, general.nMonth) << c.pszText;
    EXPECT_EQ(common.nDay, general.nDay) << c.pszText;
    EXPECT_EQ(common.nSeconds, general.nSeconds) << c.pszText;
  }
}

TEST(DateParserTest, HoldsDateTellsAFailedDateFromNoDate) {
  const CDateLocale locale;  // the "C" locale
  struct SCase {
    const char* pszText;
    bool bHoldsDate;
  };
  const SCase cases[] = {
      {"31 Feb 2005", true},  // a month name
      {"1 2 3 4", true},      // three numbers outside a time
      {"12:30:15", false},    // a time alone
      {"10 12:30", false},   {"", false}, {"hello world", false},
  };
  for (const SCase& c : cases) EXPECT_EQ(HoldsDate(c.pszText, locale), c.bHoldsDate) << c.pszText;
}

TEST(DateParserTest, CalendarHelpers) {
  EXPECT_EQ(LastDayOfMonth(2004, 2), 29u);
  EXPECT_EQ(LastDayOfMonth(1900, 2), 28u);
  EXPECT_EQ(LastDayOfMonth(2000, 2), 29u);
  EXPECT_EQ(LastDayOfMonth(2005, 12), 31u);
  EXPECT_EQ(ExpandTwoDigitYear(0), 2000);
  EXPECT_EQ(ExpandTwoDigitYear(49), 2049);
  EXPECT_EQ(ExpandTwoDigitYear(50), 1950);
  EXPECT_EQ(ExpandTwoDigitYear(99), 1999);
}

}  // namespace
