/*
 * Checks the arithmetic, formatting and parsing of CDateTimeValue, a count of days from 30 Dec
 * 1899 held in a double beside a status. Below zero the whole part counts days backward while the
 * fraction still counts the time forward, and many of the cases turn on that. Most tests walk a
 * table of cases and stream the input into the message, so that a failure names its row. The last
 * two tests hold the faster routes, the shortcut in Parse and the CLogDateParser that remembers an
 * earlier text, to the results of the slower ones.
 */
#include "datetime/DateTimeValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "datetime/DateLocale.h"

namespace {

// Two blanks part the date from the time. %b gives a month name, so texts of this form depend on
// the locale both when written and when read.
constexpr const char* kMark = "%d. %b %Y  %H:%M:%S";
// Holds digits only, so that expected texts need no month name. Years below 1000 come out
// unpadded, as "100-01-01".
constexpr const char* kIso = "%Y-%m-%d %H:%M:%S";

// Takes any number and status unchecked, so a test can build values that no calendar date gives,
// such as 1e300 or an invalid 0.0.
CDateTimeValue Value(double dDays,
                     CDateTimeValue::EStatus eStatus = CDateTimeValue::EStatus::Valid) {
  CDateTimeValue value;
  value = CDateTimeValue(dDays, eStatus);
  return value;
}

// A value for a time of day on a serial day, written the stored way.
double Stored(int nSerial, int nSeconds) {
  // 21600 seconds give 0.25 and 75148 seconds are 20:52:28 (72000 + 3120 + 28).
  const double dFraction = nSeconds / 86400.0;
  // Below zero the fraction is taken away, so day -1 at 06:00 is -1 - 0.25 = -1.25. Adding it
  // would give -0.75, which is 18:00 on 30 Dec.
  return nSerial >= 0 ? nSerial + dFraction : nSerial - dFraction;
}

// Uses EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot stand in a
// function that returns one. The test therefore runs on with the unloaded locale, and later
// failures may follow from this one.
CDateLocale LoadedLocale(const char* pszName) {
  CDateLocale locale(pszName);
  EXPECT_TRUE(locale.IsLoaded()) << "locale " << pszName
                                 << " is missing: run scripts/install-deps.sh --test";
  return locale;
}

// ---- Date to fields --------------------------------------------------------

TEST(DateTimeValueTest, KnownValuesGiveTheirCalendarFields) {
  // The day of the week counts from Sunday as 0, the day of the year from 1.
  struct Case {
    double dDays;
    const char* pszIso;
    int nDayOfWeek;
    int nDayOfYear;
  };
  // In -1.25 the whole part -1 is 29 Dec 1899 and the quarter is 06:00. On day zero both signs
  // name the same moment, so -0.5 is noon on 30 Dec just as 0.5 would be. The fraction .99998 is
  // 86398.27 seconds, which rounds to 23:59:58.
  const Case cases[] = {
      {0.0, "1899-12-30 00:00:00", 6, 364},
      {1.5, "1899-12-31 12:00:00", 0, 365},
      {2.0, "1900-01-01 00:00:00", 1, 1},
      {60.0, "1900-02-28 00:00:00", 3, 59},
      {61.0, "1900-03-01 00:00:00", 4, 60},  // 1900 has no 29 February
      {36526.0, "2000-01-01 00:00:00", 6, 1},
      {36585.0, "2000-02-29 00:00:00", 2, 60},
      {36891.0, "2000-12-31 00:00:00", 0, 366},
      {-1.25, "1899-12-29 06:00:00", 5, 363},
      {-0.5, "1899-12-30 12:00:00", 6, 364},
      {-1.0, "1899-12-29 00:00:00", 5, 363},
      {-657434.0, "100-01-01 00:00:00", 5, 1},
      {2958465.0, "9999-12-31 00:00:00", 5, 365},
      {2958465.99998, "9999-12-31 23:59:58", 5, 365},
      {Stored(38622, 75148), "2005-09-27 20:52:28", 2, 270},
  };
  for (const Case& c : cases) {
    const CDateTimeValue value = Value(c.dDays);
    EXPECT_EQ(value.Format(kIso), c.pszIso) << c.dDays;
    SDateTimeFields fields;
    // Stops the test on failure, since the checks below would read fields that were not filled.
    ASSERT_TRUE(value.GetFields(fields)) << c.dDays;
    EXPECT_EQ(fields.dayOfWeek, c.nDayOfWeek) << c.dDays;
    EXPECT_EQ(fields.dayOfYear, c.nDayOfYear) << c.dDays;
  }
}

// Rejection must come before any conversion to an integer, which C++ leaves undefined for
// infinities, NaN and numbers too large for the type.
TEST(DateTimeValueTest, ValuesOutsideTheCalendarDoNotFormat) {
  // The first value lies only 0.00864 seconds past the lowest midnight and would round back to it,
  // yet it is refused: the limit holds for the number itself, not for the rounded time. At the
  // upper end 2958466.0 is the first midnight after 31 Dec 9999.
  const double cases[] = {-657434.0000001,
                          -657435.0,
                          2958466.0,
                          1e300,
                          -1e300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (const double d : cases) {
    SDateTimeFields fields;
    EXPECT_FALSE(Value(d).GetFields(fields)) << d;
    EXPECT_EQ(Value(d).Format(kMark), "Invalid DateTime") << d;
  }
}

TEST(DateTimeValueTest, TimeRoundsToTheNearestSecondWithCarry) {
  struct Case {
    double dDays;
    const char* pszIso;
  };
  // The offsets stay at 0.49 and 0.51 of a second or further from the half, because a double
  // cannot hold an exact half second at most of these times.
  const double dSecond = 1.0 / 86400.0;
  const double dRun = Stored(38622, 75148);         // 27 Sep 2005 20:52:28
  const double dNewYearEve = Stored(38717, 86399);  // 31 Dec 2005 23:59:59
  // Adding 0.6 seconds to 23:59:59 on New Year's Eve carries through minute, hour, day, month and
  // year. For -1.99999999 the day is -1 and the fraction is 86399.999 seconds; that rounds to a
  // full day, so the result is day 0, 30 Dec 1899, and not day -2.
  const Case cases[] = {
      {dRun - 1e-9, "2005-09-27 20:52:28"},
      {dRun + 1e-9, "2005-09-27 20:52:28"},
      {dRun + 0.49 * dSecond, "2005-09-27 20:52:28"},
      {dRun + 0.51 * dSecond, "2005-09-27 20:52:29"},
      {dRun - 0.51 * dSecond, "2005-09-27 20:52:27"},
      {dNewYearEve + 0.6 * dSecond, "2006-01-01 00:00:00"},
      {38718.0 - 1e-10, "2006-01-01 00:00:00"},
      {2.0 - 1e-9, "1900-01-01 00:00:00"},
      // Below zero the fraction counts forward, so the carry goes to the next day.
      {-1.0 - 0.99999999, "1899-12-30 00:00:00"},
      {-2.0 - (0.5 + 0.4 * dSecond), "1899-12-28 12:00:00"},
      {-2.0 - (0.5 + 0.6 * dSecond), "1899-12-28 12:00:01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(c.dDays).Format(kIso), c.pszIso) << c.dDays;
  }
}

// ---- Format ----------------------------------------------------------------

TEST(DateTimeValueTest, FormatOfNullAndInvalid) {
  // The number 38622.5 is a good date in itself, as the last check shows, so the status alone
  // decides the text here.
  EXPECT_EQ(Value(38622.5, CDateTimeValue::EStatus::Null).Format(kMark), "");
  EXPECT_EQ(Value(38622.5, CDateTimeValue::EStatus::Invalid).Format(kMark), "Invalid DateTime");
  // The status is looked at before the pattern: an invalid value gives its text even for an empty
  // pattern, where a valid one gives an empty string.
  EXPECT_EQ(Value(0.0, CDateTimeValue::EStatus::Invalid).Format(""), "Invalid DateTime");
  EXPECT_EQ(Value(38622.5).Format(kMark), "27. Sep 2005  12:00:00");
}

TEST(DateTimeValueTest, FormatPassesEveryFieldToStrftimeInTheCLocale) {
  // 50829 seconds are 14 hours (50400), 7 minutes (420) and 9 seconds.
  const CDateTimeValue value = Value(Stored(38630, 50829));  // Wed 5 Oct 2005 14:07:09
  EXPECT_EQ(value.Format(kMark), "05. Oct 2005  14:07:09");
  // These patterns read the weekday and the day of the year, which strftime takes from the filled
  // structure and does not work out from the date. strftime counts the day of the year from 0 and
  // prints it plus one, so a slip by one would show in 278. %e pads with a blank, hence the two
  // blanks at the end.
  EXPECT_EQ(value.Format("%a %A %b %B %j %w %y %I %p %e"),
            "Wed Wednesday Oct October 278 3 05 02 PM  5");
  EXPECT_EQ(value.Format(""), "");
  // Longer than the 256-byte buffer: strftime gives nothing.
  EXPECT_EQ(value.Format(std::string(300, 'x').c_str()), "");
  // 255 characters and the closing NUL just fill the buffer, so this is the longest text that
  // Format can give.
  EXPECT_EQ(value.Format(std::string(255, 'x').c_str()), std::string(255, 'x'));
}

TEST(DateTimeValueTest, FormatIgnoresTheProcessLocale) {
#if defined(_WIN32)
  const char* pszGerman = "German_Germany.1252";  // the Microsoft C library's name
#else
  const char* pszGerman = "de_DE.UTF-8";
#endif
  // The copy is needed because a later setlocale call may overwrite the string that the returned
  // pointer refers to.
  const std::string strOld = std::setlocale(LC_ALL, nullptr);
  // A failed setlocale changes nothing, so leaving the test here needs no restoring.
  ASSERT_NE(std::setlocale(LC_ALL, pszGerman), nullptr)
      << "locale " << pszGerman << " is missing: run scripts/install-deps.sh --test";
  // The text is made under the German locale but compared only after the old one is back, so that
  // no failing check can leave the German locale set.
  const std::string strText = Value(Stored(38630, 50829)).Format("%d. %b %Y  %H:%M:%S %A");
  // The locale belongs to the whole process, and tests that run later would otherwise inherit it.
  std::setlocale(LC_ALL, strOld.c_str());
  // With the process locale in force the month would read "Okt" and the weekday "Mittwoch".
  EXPECT_EQ(strText, "05. Oct 2005  14:07:09 Wednesday");
}

// ---- Fields to date --------------------------------------------------------

TEST(DateTimeValueTest, SetFromFieldsBuildsTheCalendarDate) {
  struct Case {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond;
    const char* pszIso;  // nullptr: the fields are rejected
  };
  // A day of 29 to 31 that the month lacks runs on into the next: 31 Feb 2001 is 31 - 28 = 3
  // March. Day 0 is the last day of the month before. Years 0 to 49 mean 2000 to 2049 and 50 to 99
  // mean 1950 to 1999, while 100 is taken as written. Days above 31, and months or times outside
  // their ranges, are rejected and do not run on.
  const Case cases[] = {
      {1900, 1, 1, 0, 0, 0, "1900-01-01 00:00:00"},
      {2005, 9, 27, 20, 52, 28, "2005-09-27 20:52:28"},
      {2001, 2, 29, 0, 0, 0, "2001-03-01 00:00:00"},
      {2000, 2, 29, 0, 0, 0, "2000-02-29 00:00:00"},
      {2001, 2, 31, 0, 0, 0, "2001-03-03 00:00:00"},
      {2005, 4, 31, 1, 2, 3, "2005-05-01 01:02:03"},
      {2005, 12, 31, 23, 59, 59, "2005-12-31 23:59:59"},
      {2005, 3, 0, 0, 0, 0, "2005-02-28 00:00:00"},
      {2004, 3, 0, 0, 0, 0, "2004-02-29 00:00:00"},
      {2005, 1, 0, 0, 0, 0, "2004-12-31 00:00:00"},
      {0, 1, 1, 0, 0, 0, "2000-01-01 00:00:00"},
      {49, 6, 15, 0, 0, 0, "2049-06-15 00:00:00"},
      {50, 6, 15, 0, 0, 0, "1950-06-15 00:00:00"},
      {99, 12, 31, 0, 0, 0, "1999-12-31 00:00:00"},
      {100, 1, 1, 0, 0, 0, "100-01-01 00:00:00"},
      {9999, 12, 31, 23, 59, 59, "9999-12-31 23:59:59"},
      {9999, 11, 31, 0, 0, 0, "9999-12-01 00:00:00"},
      {0, 0, 0, 0, 0, 0, nullptr},
      {2005, 0, 1, 0, 0, 0, nullptr},
      {2005, 13, 1, 0, 0, 0, nullptr},
      {2005, -1, 1, 0, 0, 0, nullptr},
      {2005, 12, 32, 0, 0, 0, nullptr},
      {2005, 1, -1, 0, 0, 0, nullptr},
      {2005, 1, 1, 24, 0, 0, nullptr},
      {2005, 1, 1, 0, 60, 0, nullptr},
      {2005, 1, 1, 0, 0, 60, nullptr},
      {2005, 1, 1, -1, 0, 0, nullptr},
      {2005, 1, 1, 0, -1, 0, nullptr},
      {2005, 1, 1, 0, 0, -1, nullptr},
      {100, 1, 0, 0, 0, 0, nullptr},  // 31 Dec 99
      // On 1 Jan 100 only midnight lies in range: later times are stored
      // below -657434.0, where Format could not write them.
      {100, 1, 1, 0, 0, 1, nullptr},
      {100, 1, 2, 0, 0, 1, "100-01-02 00:00:01"},
      {10000, 1, 1, 0, 0, 0, nullptr},
      {-1, 1, 1, 0, 0, 0, nullptr},
      {-2005, 1, 1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as Null with a number that no row yields, so that a status left unset shows on either
    // path, and so does a number overwritten on rejection.
    CDateTimeValue value = Value(12345.5, CDateTimeValue::EStatus::Null);
    const bool bOk = value.SetFromFields(c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute, c.nSecond);
    const std::string strWhat = std::to_string(c.nYear) + "/" + std::to_string(c.nMonth) + "/" +
                                std::to_string(c.nDay) + " " + std::to_string(c.nHour) + ":" +
                                std::to_string(c.nMinute) + ":" + std::to_string(c.nSecond);
    if (c.pszIso == nullptr) {
      EXPECT_FALSE(bOk) << strWhat;
      EXPECT_EQ(value.GetStatus(), CDateTimeValue::EStatus::Invalid) << strWhat;
      EXPECT_EQ(value.GetDays(), 12345.5) << strWhat;  // untouched
    } else {
      EXPECT_TRUE(bOk) << strWhat;
      EXPECT_EQ(value.GetStatus(), CDateTimeValue::EStatus::Valid) << strWhat;
      EXPECT_EQ(value.Format(kIso), c.pszIso) << strWhat;
    }
  }
}

// One value is used throughout, so each call must replace the result of the one before. The
// comparisons are exact, which halves and quarters of a day allow because a double holds them
// without rounding.
TEST(DateTimeValueTest, SetFromFieldsGivesTheKnownValues) {
  CDateTimeValue value;
  ASSERT_TRUE(value.SetFromFields(1899, 12, 29, 6, 0, 0));
  EXPECT_EQ(value.GetDays(), -1.25);
  ASSERT_TRUE(value.SetFromFields(1900, 1, 1, 0, 0, 0));
  EXPECT_EQ(value.GetDays(), 2.0);
  ASSERT_TRUE(value.SetFromFields(2000, 1, 1, 0, 0, 0));
  EXPECT_EQ(value.GetDays(), 36526.0);
  ASSERT_TRUE(value.SetFromFields(100, 1, 1, 0, 0, 0));
  EXPECT_EQ(value.GetDays(), -657434.0);
  ASSERT_TRUE(value.SetFromFields(9999, 12, 31, 0, 0, 0));
  EXPECT_EQ(value.GetDays(), 2958465.0);
  // On day zero the fraction is added. 18:00 on 30 Dec is therefore 0.75, although -0.75 would
  // format as the same time.
  ASSERT_TRUE(value.SetFromFields(1899, 12, 30, 18, 0, 0));
  EXPECT_EQ(value.GetDays(), 0.75);
}

// ---- Comparison and span ---------------------------------------------------

TEST(DateTimeValueTest, IsEarlierThanComparesTimesAcrossZero) {
  struct Case {
    double dLeft, dRight;
    bool bEarlier;
  };
  // Comparing the bare numbers would go wrong within a day below zero: -1.25 is less than -1.0 but
  // six hours later. -0.5 and 0.5 are the same noon, so neither is earlier than the other.
  const Case cases[] = {
      {1.0, 2.0, true},      {2.0, 1.0, false},
      {2.0, 2.0, false},     {-1.0, 0.0, true},
      {0.0, -1.0, false},    {-1.0, -1.25, true},  // 29 Dec 00:00 < 06:00
      {-1.25, -1.0, false},  {-1.25, -1.75, true},
      {-1.75, -1.25, false},  // 06:00 < 18:00
      {-2.5, -1.0, true},    {-1.0, -2.5, false},
      {-0.5, 0.25, false},  // -0.5 is 12:00
      {0.25, -0.5, true},    {-0.5, 0.5, false},
      {0.5, -0.5, false},    {-657434.0, 2958465.0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(c.dLeft).IsEarlierThan(Value(c.dRight)), c.bEarlier)
        << c.dLeft << " < " << c.dRight;
  }
  // Statuses play no part.
  EXPECT_TRUE(Value(-1.0, CDateTimeValue::EStatus::Invalid).IsEarlierThan(Value(2.0)));
  EXPECT_FALSE(Value(2.0).IsEarlierThan(Value(0.0, CDateTimeValue::EStatus::Null)));
}

TEST(DateTimeValueTest, AddSpanWorksOnTheTimeLine) {
  struct Case {
    double dStart, dSpan, dResult;
  };
  // The stored number is first turned into a point on a straight line, then the span is added,
  // then the sum is turned back. For 0.25 - 0.5 the sum is -0.25, which is day -1 with 0.75 of it
  // gone, stored as -1.75. For -1.25 + 1.0 the point is -1 + 0.25 = -0.75 and the sum is 0.25.
  const Case cases[] = {
      {2.0, 1.5, 3.5},     {-1.25, 0.5, -1.75},  // 29 Dec 06:00 + 12 h = 18:00
      {-1.25, 1.0, 0.25},  {0.25, -0.5, -1.75}, {-1.75, -1.0, -2.75},
      {0.0, -0.25, -1.75}, {3.5, -3.5, 0.0},
  };
  for (const Case& c : cases) {
    CDateTimeValue value = Value(c.dStart);
    value.AddSpan(c.dSpan);
    // Allows a few units in the last place, because the conversion there and back may round.
    EXPECT_DOUBLE_EQ(value.GetDays(), c.dResult) << c.dStart << " + " << c.dSpan;
  }
  // Adding a span must not turn an invalid value into a valid one.
  CDateTimeValue invalid = Value(-1.0, CDateTimeValue::EStatus::Invalid);
  invalid.AddSpan(CDateTimeValue::kOneSecond);
  EXPECT_EQ(invalid.GetStatus(), CDateTimeValue::EStatus::Invalid);
  EXPECT_EQ(invalid.Format(kMark), "Invalid DateTime");
}

TEST(DateTimeValueTest, OneSecondStepsOfTheMark) {
  // Compared exactly: the steps below and the stored times both rest on this same quotient.
  EXPECT_EQ(CDateTimeValue::kOneSecond, 1.0 / 86400.0);
  struct Case {
    const char* pszStart;
    // Each step is a separate AddSpan, so rounding errors pile up as they would in a running
    // clock.
    int nSteps;
    const char* pszMark;
  };
  // The row from 29 Dec 1899 23:59:59 crosses from about -1.99999 to 0.0, where the stored form
  // changes its direction. The row of 86400 steps goes through one whole day and must still end on
  // the right second.
  const Case cases[] = {
      {"31. Dec 2005  23:59:59", 1, "01. Jan 2006  00:00:00"},
      {"27. Sep 2005 20:52:28 ", 1, "27. Sep 2005  20:52:29"},
      {"01 Jan 1900  00:00:00", 1, "01. Jan 1900  00:00:01"},
      {"01 Jan 1900  00:00:00", 3, "01. Jan 1900  00:00:03"},
      {"28. Feb 2004  23:59:59", 1, "29. Feb 2004  00:00:00"},
      {"29. Dec 1899  23:59:59", 1, "30. Dec 1899  00:00:00"},
      {"29. Dec 1899  12:00:00", 3600, "29. Dec 1899  13:00:00"},
      {"05. Oct 2005  14:07:09", 86400, "06. Oct 2005  14:07:09"},
  };
  for (const Case& c : cases) {
    CDateTimeValue value;
    ASSERT_TRUE(value.Parse(c.pszStart, CDateLocale())) << c.pszStart;
    for (int i = 0; i < c.nSteps; ++i) value.AddSpan(CDateTimeValue::kOneSecond);
    // Format rounds to the nearest second, which hides the error as long as it stays under half a
    // second.
    EXPECT_EQ(value.Format(kMark), c.pszMark) << c.pszStart << " + " << c.nSteps;
  }
}

// ---- Parse -----------------------------------------------------------------

struct ParseCase {
  const char* pszText;
  const char* pszIso;
};

void ExpectParses(const CDateLocale& locale, const ParseCase* pCases, size_t nCases) {
  for (size_t i = 0; i < nCases; ++i) {
    // Starts invalid and with an unrelated number, so Parse has to set both the status and the
    // days for a case to pass.
    CDateTimeValue value = Value(-5.0, CDateTimeValue::EStatus::Invalid);
    EXPECT_TRUE(value.Parse(pCases[i].pszText, locale)) << '"' << pCases[i].pszText << '"';
    EXPECT_EQ(value.GetStatus(), CDateTimeValue::EStatus::Valid) << pCases[i].pszText;
    EXPECT_EQ(value.Format(kIso), pCases[i].pszIso) << '"' << pCases[i].pszText << '"';
  }
}

TEST(DateTimeValueTest, ParseGivesExactValuesOfWrittenTexts) {
  struct Case {
    const char* pszText;
    double dDays;
  };
  // The numbers must match to the last bit, not just to the second: Parse has to work out the time
  // as Stored does, as seconds divided by 86400 and added or taken away by the sign of the day.
  const Case cases[] = {
      {"01 Jan 1900  00:00:00", 2.0},
      {"01. Jan 2000  00:00:00", 36526.0},
      {"27. Sep 2005 20:52:28 ", Stored(38622, 75148)},
      {"29. Dec 1899  06:00:00", -1.25},
      {"01. Jan 100  00:00:00", -657434.0},
      {"31. Dec 9999  00:00:00", 2958465.0},
  };
  for (const Case& c : cases) {
    CDateTimeValue value;
    ASSERT_TRUE(value.Parse(c.pszText, CDateLocale())) << c.pszText;
    EXPECT_EQ(value.GetDays(), c.dDays) << c.pszText;
  }
}

TEST(DateTimeValueTest, ParseAcceptsTheWrittenAndCommonForms) {
  // A year in front fixes the order year, month, day; otherwise the default locale reads the month
  // first, so "3.4.2005" is 4 March. A weekday is taken only in front of the date. With AM and PM
  // the hour 12 is special: 12:30 AM is 00:30 and 12:30 pm stays 12:30, while 8:05 PM adds twelve
  // hours.
  const ParseCase cases[] = {
      // What Zelbrun writes or builds.
      {"01 Jan 1900  00:00:00", "1900-01-01 00:00:00"},
      {"05. Oct 2005  14:07:09", "2005-10-05 14:07:09"},
      {"27. Sep 2005 20:52:28 ", "2005-09-27 20:52:28"},
      {"27. Sep 2005 20:52:28   ", "2005-09-27 20:52:28"},
      {"27.  Sep  2005  20:52:28", "2005-09-27 20:52:28"},
      {"  27. Sep 2005 20:52:28", "2005-09-27 20:52:28"},
      {"\t27. Sep 2005\t20:52:28\r\n", "2005-09-27 20:52:28"},
      {"27. Sep 2005 ", "2005-09-27 00:00:00"},
      {"01. Jan 100  00:00:00", "100-01-01 00:00:00"},
      {"31. Dec 9999  23:59:59", "9999-12-31 23:59:59"},
      {"29. Feb 2000  12:00:00", "2000-02-29 12:00:00"},
      // Month names.
      {"27. SEP 2005 20:52:28", "2005-09-27 20:52:28"},
      {"27 sep 2005", "2005-09-27 00:00:00"},
      {"27 SePtEmBeR 2005", "2005-09-27 00:00:00"},
      {"Sept 27, 2005", "2005-09-27 00:00:00"},
      {"Dec 30, 1991", "1991-12-30 00:00:00"},
      {"December 30 1991", "1991-12-30 00:00:00"},
      {"30 December 1991", "1991-12-30 00:00:00"},
      {"30-Dec-1991", "1991-12-30 00:00:00"},
      {"1991 Dec 30", "1991-12-30 00:00:00"},
      {"Tue, 27 Sep 2005 20:52:28", "2005-09-27 20:52:28"},
      {"Tue Sep 27 20:52:28 2005", "2005-09-27 20:52:28"},
      {"20:52:28 27. Sep 2005", "2005-09-27 20:52:28"},
      // Numeric dates, "C" order month-day-year.
      {"2005-09-27 20:52:28", "2005-09-27 20:52:28"},
      {"2005-09-27", "2005-09-27 00:00:00"},
      {"2005-09-27T20:52:28", "2005-09-27 20:52:28"},
      {"2005/9/27", "2005-09-27 00:00:00"},
      {"9/27/2005", "2005-09-27 00:00:00"},
      {"9/27/05", "2005-09-27 00:00:00"},
      {"27/9/2005", "2005-09-27 00:00:00"},  // 27 is no month: day and month swap
      {"3.4.2005", "2005-03-04 00:00:00"},
      {"12/1/49", "2049-12-01 00:00:00"},
      {"12/1/50", "1950-12-01 00:00:00"},
      {"1/1/0", "2000-01-01 00:00:00"},
      // Times.
      {"27. Sep 2005 20:52", "2005-09-27 20:52:00"},
      {"27. Sep 2005 8:5:9", "2005-09-27 08:05:09"},
      {"27. Sep 2005 8:05 PM", "2005-09-27 20:05:00"},
      {"27. Sep 2005 8:05:09pm", "2005-09-27 20:05:09"},
      {"27. Sep 2005 12:30 AM", "2005-09-27 00:30:00"},
      {"27. Sep 2005 12:30 pm", "2005-09-27 12:30:00"},
      {"27. Sep 2005 9 am", "2005-09-27 09:00:00"},
      {"27. Sep 2005 23:59:59", "2005-09-27 23:59:59"},
      {"27. Sep 2005 00:00:00", "2005-09-27 00:00:00"},
  };
  ExpectParses(CDateLocale(), cases, std::size(cases));
}

TEST(DateTimeValueTest, ParseUnderAnEnglishLocale) {
  const CDateLocale locale = LoadedLocale("en_US.UTF-8");
  const ParseCase cases[] = {
      {"9/27/2005", "2005-09-27 00:00:00"},
      {"3.4.2005", "2005-03-04 00:00:00"},
      {"05. Oct 2005  14:07:09", "2005-10-05 14:07:09"},
      {"9/27/2005 8:52:28 PM", "2005-09-27 20:52:28"},
  };
  ExpectParses(locale, cases, std::size(cases));
  CDateTimeValue value;
  // The same German text is read under the German locale in the next test, so the month names
  // accepted do depend on the locale passed in.
  EXPECT_FALSE(value.Parse("05. Okt 2005 14:07:08 ", locale));
}

TEST(DateTimeValueTest, ParseUnderAGermanLocale) {
  const CDateLocale utf8 = LoadedLocale("de_DE.UTF-8");
  // English month names are read beside the German ones, which matters because Format writes
  // English names whatever the locale. The order of bare numbers does change: "3.4.2005" is 3
  // April here and 4 March under the English locale.
  const ParseCase cases[] = {
      {"05. Okt 2005 14:07:08 ", "2005-10-05 14:07:08"},
      {"05. Oct 2005 14:07:08 ", "2005-10-05 14:07:08"},
      {"01. M\xC3\xA4r 2005", "2005-03-01 00:00:00"},
      {"1. m\xC3\xA4rz 2005", "2005-03-01 00:00:00"},
      {"24. Dezember 2005 18:00", "2005-12-24 18:00:00"},
      {"1. Mai 2005", "2005-05-01 00:00:00"},
      {"27.09.2005", "2005-09-27 00:00:00"},
      {"3.4.2005", "2005-04-03 00:00:00"},
      {"27.09.2005 20:52:28", "2005-09-27 20:52:28"},
      {"9/27/2005", "2005-09-27 00:00:00"},  // 27 is no month: day and month swap
      {"2005-09-27 20:52:28", "2005-09-27 20:52:28"},
  };
  ExpectParses(utf8, cases, std::size(cases));

  const CDateLocale latin1 = LoadedLocale("de_DE.ISO-8859-1");
  // In this code set the a-umlaut is the single byte E4, where UTF-8 has the pair C3 A4. Take care
  // when adding words: a hex escape in C++ goes on for as long as hex digits follow, so a letter
  // from a to f straight after it would be swallowed.
  const ParseCase latin1Cases[] = {
      {"01. M\xE4r 2005", "2005-03-01 00:00:00"},
      {"05. Okt 2005 14:07:08 ", "2005-10-05 14:07:08"},
      {"27.09.2005", "2005-09-27 00:00:00"},
  };
  ExpectParses(latin1, latin1Cases, std::size(latin1Cases));

  // Each code set reads only its own bytes.
  CDateTimeValue value;
  EXPECT_FALSE(value.Parse("01. M\xC3\xA4r 2005", latin1));
  EXPECT_FALSE(value.Parse("01. M\xE4r 2005", utf8));
}

TEST(DateTimeValueTest, ParseFailuresTellNoDateFromABadDate) {
  struct Case {
    const char* pszText;
    double dDays;  // 0.0: no date in the text; -1.0: any other failure
  };
  // A recognised month name is enough to make a text a bad date: "Sep 2005" gives -1.0, but "1/2"
  // and a lone time give 0.0. "05. Okt" falls in the second group since the default locale does
  // not know the name. Parse is stricter than SetFromFields on the day: "31. Feb 2005" fails here
  // and does not become 3 March.
  const Case cases[] = {
      {"Invalid DateTime", 0.0},
      {"", 0.0},
      {"   ", 0.0},
      {"00.  1900 ", 0.0},
      {"00. yyy 1900 qq:\"q\" ", 0.0},
      {"05. Okt 2005 14:07:08 ", 0.0},  // no English month
      {"20:52:28", 0.0},
      {"1/2", 0.0},
      {"hello", 0.0},
      {"-001", 0.0},
      {"31. Feb 2005", -1.0},
      {"01january100 00:00:20 ", -1.0},  // stored below -657434.0
      {"01. Jan 0100 12:00:00", -1.0},
      {"29. Feb 2005  00:00:00", -1.0},
      {"31. Apr 2005", -1.0},
      {"32. Dec 2005", -1.0},
      {"00. Sep 1900 ", -1.0},
      {"27. Sep 2005 24:00:00", -1.0},
      {"27. Sep 2005 20:60:00", -1.0},
      {"27. Sep 2005 20:52:60", -1.0},
      {"27. Sep 2005 13:00 PM", -1.0},
      {"27. Sep 2005 20:52:28:01", -1.0},
      {"27. Sep 2005 20:52:28 foo", -1.0},
      {"27. Sep 2005 20:52:28 2005", -1.0},
      {"27. Sep 2005 20:52:28 -", -1.0},
      {"27. Sep 2005 20:52:28 AM", -1.0},
      {"27. Sep 2005 20:52:28 12:00", -1.0},
      {"27. Sep 2005 20::52", -1.0},
      {"foo 27. Sep 2005", -1.0},
      {"27. Sep 2005 Tue", -1.0},
      {"27. Sep 2005 T 20:52:28", -1.0},
      {"2005-09-27T", -1.0},
      {"05. Oct -001 14:07:09", -1.0},
      {"05. Oct 12345 14:07:09", -1.0},
      {"05. Oct 0099", -1.0},
      {"05. Oct 099", -1.0},
      {"005. Oct 2005", -1.0},
      {"-5. Sep 2005 20:52:28", -1.0},
      {"Sep 2005", -1.0},
      {"Sep Oct 2005 1", -1.0},
      {"2005 27 Sep", -1.0},
      {"13/13/2005", -1.0},
      {"2005-13-01", -1.0},
      {"1/2/3/4", -1.0},
      {"0/0/2005", -1.0},
      {"27. Sep 2005 20:52:28\x01", -1.0},
      {"27. Sep 2005 \"20:52:28\"", -1.0},
  };
  for (const Case& c : cases) {
    // Starts with a valid date, so a failed Parse that left the old status or number behind would
    // be noticed.
    CDateTimeValue value = Value(38622.0);
    EXPECT_FALSE(value.Parse(c.pszText, CDateLocale())) << '"' << c.pszText << '"';
    // The status has to be asked first, because 0.0 and -1.0 are also the days of real dates, 30
    // and 29 Dec 1899. Only together with Invalid do they tell the kind of failure.
    EXPECT_EQ(value.GetStatus(), CDateTimeValue::EStatus::Invalid) << c.pszText;
    EXPECT_EQ(value.GetDays(), c.dDays) << '"' << c.pszText << '"';
  }
}

TEST(DateTimeValueTest, ParseKeepsEmbeddedNulInTheText) {
  CDateTimeValue value;
  // The length is given because a view made from the bare literal would end at the NUL. The 13
  // bytes are seven before it, the NUL itself and five after it.
  EXPECT_FALSE(value.Parse(std::string_view("27. Sep\0 2005", 13), CDateLocale()));
  EXPECT_EQ(value.GetDays(), -1.0);
}

// Entry dates are rebuilt from raw log fields as "%02i. %s %04i %s".
TEST(DateTimeValueTest, ParseOfRebuiltEntryDates) {
  struct Case {
    int nDay;
    const char* pszMonth;
    int nYear;
    const char* pszTime;
    const char* pszIso;  // nullptr: fails
    // Read only in rows whose pszIso is nullptr.
    double dFailed;
  };
  // A month field without a known name leaves no date in the text, so those rows expect 0.0. With
  // "Sep" in place, a bad day, year or time gives -1.0. Year 901 is written as "0901" and still
  // accepted as the year 901.
  const Case cases[] = {
      {27, "Sep", 2005, "20:52:28 ", "2005-09-27 20:52:28", 0},
      {5, "Oct", 2005, " 14:07:09  ", "2005-10-05 14:07:09", 0},
      {27, "Sep", 2005, "", "2005-09-27 00:00:00", 0},
      {1, "Jan", 1900, "00:00:00", "1900-01-01 00:00:00", 0},
      {0, "", 1900, "", nullptr, 0.0},
      {27, "\xFF\xFE\xFD", 2005, "20:52:28 ", nullptr, 0.0},
      {27, "S\"p", 2005, "20:52:28 ", nullptr, 0.0},
      {27, "   ", 2005, "20:52:28 ", nullptr, 0.0},
      {0, "Sep", 2005, "20:52:28 ", nullptr, -1.0},
      {99, "Sep", 2005, "20:52:28 ", nullptr, -1.0},
      {-5, "Sep", 2005, "20:52:28 ", nullptr, -1.0},
      {27, "Sep", -1, "", nullptr, -1.0},
      {27, "Sep", 901, "", "901-09-27 00:00:00", 0},
      {27, "Sep", 11899, "", nullptr, -1.0},
      {27, "Sep", 12345, "", nullptr, -1.0},
      {27, "Sep", 2005, "99:99:99", nullptr, -1.0},
      {27, "Sep", 2005, "::", nullptr, -1.0},
      {27, "Sep", 2005, "ab", nullptr, -1.0},
      {5, "Oct", 2005, "14:07:09 \"quoted\"", nullptr, -1.0},
      {5, "Oct", 2005, "14:07:09 --- ", nullptr, -1.0},
  };
  for (const Case& c : cases) {
    char szText[128];
    // The widths are minimums, not limits: day 5 becomes "05" and year -1 becomes "-001", but
    // 11899 keeps its five digits and fails for that reason.
    std::snprintf(szText, sizeof szText, "%02i. %s %04i %s", c.nDay, c.pszMonth, c.nYear,
                  c.pszTime);
    CDateTimeValue value;
    const bool bOk = value.Parse(szText, CDateLocale());
    if (c.pszIso != nullptr) {
      EXPECT_TRUE(bOk) << '"' << szText << '"';
      EXPECT_EQ(value.Format(kIso), c.pszIso) << '"' << szText << '"';
    } else {
      EXPECT_FALSE(bOk) << '"' << szText << '"';
      EXPECT_EQ(value.GetStatus(), CDateTimeValue::EStatus::Invalid) << szText;
      EXPECT_EQ(value.GetDays(), c.dFailed) << '"' << szText << '"';
    }
  }
}

TEST(DateTimeValueTest, WrittenTextsParseBackToTheSameValue) {
  // Every value is a whole second, as the patterns write nothing finer. A value such as -0.5 could
  // not be listed: it formats the same as 0.5, and one text can only come back as one number.
  const double cases[] = {-657434.0,
                          -1.25,
                          -1.5,
                          0.0,
                          2.0,
                          Stored(38622, 75148),
                          Stored(38630, 50829),
                          Stored(38717, 86399),
                          36585.0,
                          Stored(2958465, 86399)};
  const CDateLocale locales[] = {CDateLocale(), LoadedLocale("de_DE.UTF-8"),
                                 LoadedLocale("de_DE.ISO-8859-1"), LoadedLocale("en_US.UTF-8")};
  for (const CDateLocale& locale : locales) {
    for (const double d : cases) {
      // Two of the patterns write the month name in English, so each of the locales has to accept
      // English names for the round trip to work.
      for (const char* pszPattern : {kMark, kIso, "%d %b %Y  %H:%M:%S"}) {
        const std::string strText = Value(d).Format(pszPattern);
        CDateTimeValue parsed;
        ASSERT_TRUE(parsed.Parse(strText, locale)) << strText;
        EXPECT_EQ(parsed.GetDays(), d) << strText;
      }
    }
  }
}

TEST(DateTimeValueTest, ParseWithoutLocaleUsesTheUserLocale) {
  CDateTimeValue value;
  // The user's locale differs between machines. The text has an English month name and a
  // four-digit year, a form that the tests above read alike under the default, English and German
  // locales.
  ASSERT_TRUE(value.Parse("27. Sep 2005 20:52:28 "));
  EXPECT_EQ(value.GetDays(), Stored(38622, 75148));
  EXPECT_FALSE(value.Parse("Invalid DateTime"));
  EXPECT_EQ(value.GetDays(), 0.0);
}

}  // namespace

// Parse reads the common form of log dates and mark texts by a shortcut; it
// must give exactly what the general parser gives, valid or not.
TEST(DateTimeValueTest, ShortcutAgreesWithTheGeneralParser) {
  // Many of the texts miss the common form by one detail: no blank after the dot, a tab, missing
  // seconds, a long month name, a year of two or five digits. Others have the form but a date or
  // time out of range, where the shortcut must fail just as the general parser does.
  const char* const texts[] = {
      "27. Sep 2005 20:52:28 ",   "05. Oct 2005  14:07:09",  "01 Jan 1900  00:00:00",
      "31. Dec 9999 23:59:59",    "01. Jan 0100 00:00:00",   "01. Jan 0099 00:00:00",
      "01. Jan 0100 00:00:01",    "29. Feb 2000 12:00:00",   "29. Feb 1900 12:00:00",
      "31. Apr 2005 10:00:00",    "00. Jan 1900 00:00:00",   "27. Sep 2005 24:00:00",
      "27. Sep 2005 23:60:00",    "27. Sep 2005 23:59:60",   "27. sEPTEMBER 2005 20:52:28",
      "27. Sept 2005 20:52:28",   "27. Okt 2005 20:52:28",   "27. M\xC3\xA4r 2005 20:52:28",
      "27. M\xE4r 2005 20:52:28", "27. Sep 2005 20:52:28 x", "27. Sep 2005 20:52",
      "27.Sep 2005 20:52:28",     "27. Sep 2005\t20:52:28",  "27. Xyz 2005 20:52:28",
      "27. Sep 12345 20:52:28",   "27. Sep 05 20:52:28",
  };
  // Both German code sets are needed, since the bytes for the a-umlaut that are right in one are
  // wrong in the other.
  const CDateLocale locales[] = {CDateLocale(), LoadedLocale("de_DE.UTF-8"),
                                 LoadedLocale("de_DE.ISO-8859-1"), LoadedLocale("en_US.UTF-8")};
  for (const CDateLocale& locale : locales) {
    for (const char* pszText : texts) {
      SCOPED_TRACE(pszText);
      CDateTimeValue shortcut;
      CDateTimeValue general;
      EXPECT_EQ(shortcut.Parse(pszText, locale), general.ParseGeneral(pszText, locale));
      EXPECT_EQ(shortcut.GetStatus(), general.GetStatus());
      // Compared after failures too, so the shortcut must also tell "no date" (0.0) from "bad
      // date" (-1.0) in the same way.
      EXPECT_EQ(shortcut.GetDays(), general.GetDays());
    }
  }
}

// CLogDateParser reads only the time where a text shares its date part with
// an earlier one: after any text, every text must parse exactly as Parse
// parses it alone, valid or not. The texts share date parts in ways that
// must not be taken for the same date (more blanks, a time that is no time,
// the edge of the calendar).
TEST(DateTimeValueTest, LogDateParserAgreesWithParseAfterAnyText) {
  // Two texts may share a date part and still differ in validity: "01. Jan 0100 00:00:00" is the
  // lowest value allowed, and one second later is already out of range. The parser therefore
  // cannot carry over the verdict on the first text. The string with a length keeps its NUL and
  // the x behind it, 23 bytes in all.
  const std::vector<std::string> texts = {
      "27. Sep 2005 20:52:28 ",
      "27. Sep 2005 20:52:29",
      "27. Sep 2005  20:52:29",
      "27. Sep 2005 ",
      "27. Sep 2005",
      "27. Sep 2005 2",
      "27. Sep 2005 24:00:00",
      "27. Sep 2005 23:59:60",
      "27. Sep 2005 20:52:28 x",
      "27. Sep 2005 20:52",
      "27. Sep 2005 8:52:28",
      "27. Sep 2005 20:52:28 PM",
      "27. Sep 2005 20:5x:28",
      "27. Sept 2005 20:52:28",
      "28. Sep 2005 00:00:00",
      "31. Dec 9999 23:59:59",
      "31. Dec 9999 00:00:00",
      "01. Jan 0100 00:00:00",
      "01. Jan 0100 00:00:01",
      "29. Feb 1900 12:00:00",
      "31. Apr 2005 10:00:00",
      "27. M\xC3\xA4r 2005 20:52:28",
      "27. Okt 2005 20:52:28",
      "2005-09-27 20:52:28",
      std::string("27. Sep 2005 20:52:28\0x", 23),
      "",
  };
  const CDateLocale locales[] = {CDateLocale(), LoadedLocale("de_DE.UTF-8")};
  for (const CDateLocale& locale : locales) {
    for (const std::string& strFirst : texts) {
      for (const std::string& strText : texts) {
        SCOPED_TRACE("after '" + strFirst + "': '" + strText + "'");
        // A fresh parser for each pair means that what it remembers comes from strFirst alone.
        CLogDateParser parser(locale);
        CDateTimeValue first;
        CDateTimeValue value;
        CDateTimeValue alone;
        // The result is not checked, because many first texts are meant to fail: a failed text
        // must not colour the next one either.
        parser.Parse(strFirst, first);
        // The value named alone is parsed without any earlier text and so sets the standard.
        EXPECT_EQ(parser.Parse(strText, value), alone.Parse(strText, locale));
        EXPECT_EQ(value.GetStatus(), alone.GetStatus());
        EXPECT_EQ(value.GetDays(), alone.GetDays());
      }
    }
  }
}
