#include "import/ProcessingMark.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "settings/ZelbrunSettings.h"

namespace {

CDateTimeValue Date(const char* pszText) {
  CDateTimeValue dt;
  EXPECT_TRUE(dt.Parse(pszText)) << pszText;
  return dt;
}

TEST(ProcessingMarkTest, EntriesTextBelongsOnlyToItsLastDate) {
  const std::string strLastDate = "27. Sep 2005  20:52:29";
  EXPECT_EQ(LastDateEntriesText(3, strLastDate), "3 27. Sep 2005  20:52:29");
  const struct {
    const char* text;
    long long counted;
  } cases[] = {
      {"3 27. Sep 2005  20:52:29", 3},
      {"12 27. Sep 2005  20:52:29", 12},
      {"3 27. Sep 2005  20:52:30", 0},   // LastDate was changed since
      {"3 27. Sep 2005 20:52:29", 0},    // not the same text
      {"3 27. Sep 2005  20:52:29 ", 0},  // a trailing blank
      {"x 27. Sep 2005  20:52:29", 0},
      {" 27. Sep 2005  20:52:29", 0},
      {"27. Sep 2005  20:52:29", 0},
      {"", 0},
      {"99999999999999999999 27. Sep 2005  20:52:29", 0},  // too many digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountedInSecond(c.text, strLastDate), c.counted) << c.text;
  }
}

// The filter's verdicts over a sequence of entries, starting from a stored
// mark with two entries of 20:52:28 counted.
TEST(ProcessingMarkTest, FilterCountsEachEntryOfTheMarksSecondOnce) {
  SProcessingMark stored{Date("27. Sep 2005  20:52:29"), 2};
  CMarkFilter filter(stored);
  EXPECT_EQ(filter.Mark().Format(kMarkPattern), "27. Sep 2005  20:52:28");
  EXPECT_TRUE(filter.PassesOver(Date("27 Sep 2005 20:52:27")));
  EXPECT_FALSE(filter.PassesOver(Date("27 Sep 2005 20:52:28")));
  // The first two of the second were counted before; the third is new.
  EXPECT_FALSE(filter.Count(Date("27 Sep 2005 20:52:28")));
  EXPECT_FALSE(filter.Count(Date("27 Sep 2005 20:52:28")));
  EXPECT_TRUE(filter.Count(Date("27 Sep 2005 20:52:28")));
  EXPECT_EQ(filter.CountedAtMark(), 3);
  // A later entry moves the mark; the count starts again there.
  EXPECT_TRUE(filter.Count(Date("27 Sep 2005 20:52:31")));
  EXPECT_EQ(filter.Mark().Format(kMarkPattern), "27. Sep 2005  20:52:31");
  EXPECT_EQ(filter.CountedAtMark(), 1);
  EXPECT_TRUE(filter.PassesOver(Date("27 Sep 2005 20:52:28")));
  EXPECT_TRUE(filter.Count(Date("27 Sep 2005 20:52:31")));
  EXPECT_EQ(filter.CountedAtMark(), 2);
}

TEST(ProcessingMarkTest, WithoutEntriesLastDateItselfIsTheMark) {
  CMarkFilter filter(SProcessingMark{Date("27. Sep 2005  20:52:29"), 0});
  EXPECT_TRUE(filter.PassesOver(Date("27 Sep 2005 20:52:28")));
  EXPECT_TRUE(filter.Count(Date("27 Sep 2005 20:52:29")));
  EXPECT_EQ(filter.CountedAtMark(), 1);
}

// WholeSecond rounds a date's seconds as std::round does: halves away from
// zero, on both sides of 1899, near the halves and far out; what is too
// large for 64 bits, or no number, gives the smallest integer.
TEST(ProcessingMarkTest, WholeSecondRoundsAsStdRound) {
  const double kSecond = 1.0 / 86400.0;
  std::vector<double> vecDays = {0.0, 1e-300, -1e-300, 2958465.999994, -657434.0, 1.0e14, -1.0e14};
  for (const double dBase : {0.0, 1.0, 45000.0, 2958465.0, -1.0, -45000.0, -657433.0}) {
    for (const double dHalf : {0.5, 1.5, 86399.5}) {
      const double dDays = dBase + dHalf * kSecond;
      vecDays.insert(vecDays.end(), {dDays, std::nextafter(dDays, -1e300),
                                     std::nextafter(dDays, 1e300), dBase - dHalf * kSecond});
    }
  }
  for (const double dDays : vecDays) {
    double dLinear = dDays;
    if (dLinear < 0) dLinear = std::ceil(dLinear) - (dLinear - std::ceil(dLinear));
    const double dRounded = std::round(dLinear * 86400.0);
    EXPECT_EQ(WholeSecond(CDateTimeValue(dDays, CDateTimeValue::EStatus::Valid)),
              static_cast<std::int64_t>(dRounded))
        << std::hexfloat << dDays;
  }
  for (const double dDays : {1.0e15, -1.0e15, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(WholeSecond(CDateTimeValue(dDays, CDateTimeValue::EStatus::Valid)),
              std::numeric_limits<std::int64_t>::min())
        << dDays;
  }
}

TEST(ProcessingMarkTest, WholeSecondsOfDatesBeforeAndAfter1899) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"27 Sep 2005 20:52:28", "27. Sep 2005  20:52:28", true},
      {"27 Sep 2005 20:52:28", "27 Sep 2005 20:52:29", false},
      {"01 Jan 1850 06:00:00", "01 Jan 1850 06:00:00", true},
      {"01 Jan 1850 06:00:00", "01 Jan 1850 06:00:01", false},
      {"29 Dec 1899 23:59:59", "30 Dec 1899 00:00:00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WholeSecond(Date(c.a)) == WholeSecond(Date(c.b)), c.same) << c.a << " / " << c.b;
  }
  EXPECT_EQ(WholeSecond(Date("01 Jan 1850 06:00:01")) - WholeSecond(Date("01 Jan 1850 06:00:00")),
            1);
  EXPECT_EQ(WholeSecond(Date("30 Dec 1899 00:00:00")) - WholeSecond(Date("29 Dec 1899 23:59:59")),
            1);
}

}  // namespace
