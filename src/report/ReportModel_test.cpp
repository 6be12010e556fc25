/*
 * Feeds small sets of rows, and histories built by hand instead of read from a database, to
 * BuildReport and compares the lists, ranks and sums that come out. The ReportModelTest cases
 * cover what counts and last hits alone decide: order, cuts, calendar days and stale rules. The
 * ReportHistoryTest cases add the per-day history, from the ranges HistoryQueryFor asks for to the
 * daily lines that SetDailyLines hands out. Most cases count up to 15 Dec 2026, so the expected
 * days follow from the dates given and not from the day the tests run.
 */
#include "report/ReportModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

// An impossible date is reported as a failure of the calling test, which still runs on with
// whatever dt holds.
CDateTimeValue Day(int nYear, int nMonth, int nDay) {
  CDateTimeValue dt;
  EXPECT_TRUE(dt.SetFromFields(nYear, nMonth, nDay, 0, 0, 0));
  return dt;
}

std::vector<std::string> Rules(const std::vector<SReportRow>& vecRows) {
  std::vector<std::string> vecRules;
  for (const SReportRow& row : vecRows) vecRules.push_back(row.rule);
  return vecRules;
}

// "a" and "b" tie at 5 and fall back to their text, though "b" was read first. A count of -3 is
// still a count, so "low" comes before "none".
TEST(ReportModelTest, OrdersByCountThenTextWithoutCountLast) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  const SReport report = BuildReport({{"b", 5, "01. Dec 2026 00:00:00"},
                                      {"none", std::nullopt, "01. Dec 2026 00:00:00"},
                                      {"a", 5, std::nullopt},
                                      {"top", 10, "garbage"},
                                      {"low", -3, "01. Dec 2026 00:00:00"}},
                                     settings);
  EXPECT_EQ(Rules(report.top), (std::vector<std::string>{"top", "a", "b", "low", "none"}));
  for (std::size_t i = 0; i < report.top.size(); ++i) EXPECT_EQ(report.top[i].rank, i + 1);
  EXPECT_EQ(report.ruleCount, 5u);
  // 10 + 5 + 5 - 3: the negative count is part of the sum, the missing one adds nothing.
  EXPECT_EQ(report.totalHits, 17);
  EXPECT_EQ(report.rulesWithoutCount, 1u);
  EXPECT_EQ(report.rulesWithoutDate, 2u);  // "garbage" and no MRU
  EXPECT_DOUBLE_EQ(*report.top[0].share, 10.0 / 17.0);
  EXPECT_FALSE(report.top[4].share.has_value());
  EXPECT_TRUE(report.stale.empty() && report.apart.empty());
}

// Cutting to two rows must not touch the figures about all rows: "b" has 2 of 6 hits, the one hit
// of the dropped "a" included.
TEST(ReportModelTest, TopCutsButCountsEverything) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.nTop = 2;
  const SReport report = BuildReport({{"a", 1, {}}, {"b", 2, {}}, {"c", 3, {}}}, settings);
  EXPECT_EQ(Rules(report.top), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(report.ruleCount, 3u);
  EXPECT_EQ(report.totalHits, 6);
  EXPECT_DOUBLE_EQ(*report.top[1].share, 2.0 / 6.0);
}

TEST(ReportModelTest, DaysAreCalendarDaysToAsOf) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  // One second before midnight is already a day ago, while a later time on the next day is -1 and
  // not 0: the time of day plays no part.
  const SReport report = BuildReport({{"late yesterday", 1, "14. Dec 2026 23:59:59"},
                                      {"today", 1, "15. Dec 2026 00:00:00"},
                                      {"tomorrow", 1, "16. Dec 2026 08:00:00"},
                                      {"leap", 1, "28. Feb 2024 12:00:00"},
                                      {"old", 1, "31 Dec 1899"}},
                                     settings);
  std::map<std::string, std::int64_t> days;
  // The fallback is far from all expected values, so a date that failed to parse shows up as a
  // wrong number instead of stopping the test.
  for (const SReportRow& row : report.top) days[row.rule] = row.daysAgo.value_or(-999999);
  EXPECT_EQ(days["late yesterday"], 1);
  EXPECT_EQ(days["today"], 0);
  EXPECT_EQ(days["tomorrow"], -1);
  // 731 days to 28 Feb 2026, as the leap day falls between, and 290 more to 15 Dec.
  EXPECT_EQ(days["leap"], 1021);  // 29 Feb 2024 counts
  // 31 Dec 1899 is day 1 and 15 Dec 2026 is day 46371.
  EXPECT_EQ(days["old"], 46370);
}

// 15 Nov is exactly 30 days back and stays out; 14 Nov is 31 days back and goes in. Of the two
// rows of 14 Nov the one from 09:00 comes first despite its lower count, because stale sorts by
// the time of the hit.
TEST(ReportModelTest, StaleIsOverTheLimitOldestFirstAndUnreadableApart) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.nStaleDays = 30;
  const SReport report = BuildReport({{"exactly 30", 1, "15. Nov 2026 10:00:00"},
                                      {"31 days", 4, "14. Nov 2026 10:00:00"},
                                      {"1850", 2, "01. Jan 1850 00:00:00"},
                                      {"1900", 9, "01. Jan 1900 00:00:00"},
                                      {"same day low", 1, "14. Nov 2026 09:00:00"},
                                      {"no date", 7, "soon"},
                                      {"no count", std::nullopt, "01. Jan 1900 00:00:00"},
                                      {"no mru", 3, std::nullopt}},
                                     settings);
  // Dates before 1900 are below zero and still sort as time runs.
  EXPECT_EQ(Rules(report.stale),
            (std::vector<std::string>{"1850", "1900", "same day low", "31 days"}));
  EXPECT_EQ(report.staleCount, 4u);
  // Count order again: 7, then 3, then the row without a count, which is listed here even though
  // its date is old and readable.
  EXPECT_EQ(Rules(report.apart), (std::vector<std::string>{"no date", "no mru", "no count"}));

  // nStaleDays is still 30 from above, so the limit now works on stale and top at once. "b" is the
  // older of the two stale rules, while top keeps "a", first by text among equal counts.
  settings.nTop = 1;
  const SReport limited = BuildReport({{"a", 1, "01. Jan 2000 00:00:00"},
                                       {"b", 1, "01. Jan 1999 00:00:00"},
                                       {"c", std::nullopt, "x"},
                                       {"d", std::nullopt, "y"}},
                                      settings);
  EXPECT_EQ(Rules(limited.stale), std::vector<std::string>{"b"});
  EXPECT_EQ(limited.staleCount, 2u);
  EXPECT_EQ(limited.apart.size(), 2u);  // never cut
  EXPECT_EQ(Rules(limited.top), std::vector<std::string>{"a"});
}

// A wrapped sum of the two would be -2, and with a sum not above 0 the rows would have no share at
// all.
TEST(ReportModelTest, HitsSumSaturatesInsteadOfWrapping) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  const std::int64_t nMax = std::numeric_limits<std::int64_t>::max();
  const SReport report = BuildReport({{"a", nMax, {}}, {"b", nMax, {}}}, settings);
  EXPECT_EQ(report.totalHits, nMax);
  EXPECT_GT(*report.top[0].share, 0.0);
}

// Blanks before or after the text and a day of one digit must still give the full ISO form with
// two digits.
TEST(ReportModelTest, LastHitIsoReadsTheImportersTexts) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  const SReport report = BuildReport(
      {{"a", 2, "27. Sep 2005 20:52:28 "}, {"b", 1, "  5 Oct 2005 14:07:09"}}, settings);
  EXPECT_EQ(report.top[0].LastHitIso(), "2005-09-27T20:52:28");
  EXPECT_EQ(report.top[1].LastHitIso(), "2005-10-05T14:07:09");
}

// ---- The per-day history.

std::vector<std::pair<std::string, std::string>> Ranges(const std::vector<SDayRange>& vecRanges) {
  std::vector<std::pair<std::string, std::string>> vecPairs;
  for (const SDayRange& range : vecRanges) vecPairs.emplace_back(range.first, range.last);
  return vecPairs;
}

// The first round has no period and no quiet days, the second has both. Three sums are expected in
// the one and five in the other, in the order BuildReport reads them.
TEST(ReportHistoryTest, AsksForTheWeeksThePeriodTheQuietDaysAndTheChart) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.bChart = true;
  SHistoryQuery query = HistoryQueryFor(settings);
  using CRanges = std::vector<std::pair<std::string, std::string>>;
  // Without since the period is an empty range that keeps its place.
  EXPECT_EQ(Ranges(query.sums),
            (CRanges{{"2026-12-09", "2026-12-15"}, {"2026-12-02", "2026-12-08"}, {"1", "0"}}));
  ASSERT_TRUE(query.days.has_value());  // 90 days up to the day counted to
  EXPECT_EQ(query.days->first, "2026-09-17");
  EXPECT_EQ(query.days->last, "2026-12-15");

  settings.asOf = Day(2027, 1, 3);  // across the turn of the year
  settings.since = Day(2026, 12, 20);
  settings.until = Day(2027, 1, 2);
  settings.nQuietDays = 3;
  query = HistoryQueryFor(settings);
  EXPECT_EQ(Ranges(query.sums), (CRanges{{"2026-12-28", "2027-01-03"},
                                         {"2026-12-21", "2026-12-27"},
                                         {"2026-12-20", "2027-01-02"},
                                         {"2026-12-29", "2026-12-31"},
                                         {"2027-01-01", "2027-01-03"}}));
  // With since given the chart takes that period, 14 days here, instead of its usual 90.
  EXPECT_EQ(query.days->first, "2026-12-20");
  EXPECT_EQ(query.days->last, "2027-01-02");

  settings.bChart = false;
  EXPECT_FALSE(HistoryQueryFor(settings).days.has_value());
}

// The counts run against the hits of the period on purpose: "low" leads by count with 500 but has
// 1 hit since 1 Dec, while "rising" has a count of 3 and 40 hits.
TEST(ReportHistoryTest, SinceOrdersByThePeriodAndEachRuleCountsOnce) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.since = Day(2026, 12, 1);
  settings.until = Day(2026, 12, 15);
  SRuleHistory history;
  // lastWeek, weekBefore, period
  history.rules = {{"low", {1, 0, 1}},   {"rising", {9, 1, 40}},
                   {"twice", {2, 2, 7}}, {"only in the history", {5, 5, 100}},
                   {"tie b", {0, 0, 3}}, {"tie a", {0, 0, 3}}};
  const SReport report = BuildReport({{"low", 500, std::nullopt},
                                      {"twice", 50, std::nullopt},
                                      {"twice", 60, std::nullopt},
                                      {"rising", 3, std::nullopt},
                                      {"tie b", 20, std::nullopt},
                                      {"tie a", 10, std::nullopt},
                                      {"never", 70, std::nullopt}},
                                     settings, &history);
  ASSERT_TRUE(report.bHistory);
  // Equal periods keep Count order; the second row of "twice" gets nothing.
  EXPECT_EQ(Rules(report.top), (std::vector<std::string>{"rising", "twice", "tie b", "tie a", "low",
                                                         "never", "twice"}));
  std::vector<std::int64_t> vecPeriod;
  for (const SReportRow& row : report.top) vecPeriod.push_back(row.periodHits.value());
  EXPECT_EQ(vecPeriod, (std::vector<std::int64_t>{40, 7, 3, 3, 1, 0, 0}));
  EXPECT_EQ(report.top[0].lastWeek, 9);
  EXPECT_EQ(report.top[0].weekBefore, 1);
  EXPECT_EQ(report.top[1].count, 60);  // the first row of "twice" in Count order
  for (std::size_t i = 0; i < report.top.size(); ++i) EXPECT_EQ(report.top[i].rank, i + 1);
  EXPECT_EQ(report.ruleCount, 7u);  // no row made up for the history's own rule
  // The sum of the seven counts; hits of the period do not enter it.
  EXPECT_EQ(report.totalHits, 713);
}

// Two rules fail one condition each: "still on" has a hit since, "never before" has none earlier.
// "no history" gets 0 for both sums and so was never active enough to go quiet.
TEST(ReportHistoryTest, WentQuietListsEarlierHitsWithNoneSinceMostFirst) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.nQuietDays = 7;
  settings.nTop = 2;
  SRuleHistory history;
  // lastWeek, weekBefore, period (unused), quiet before, quiet since
  history.rules = {{"quiet few", {0, 2, 0, 2, 0}},
                   {"still on", {1, 8, 0, 8, 1}},
                   {"quiet many", {0, 9, 0, 9, 0}},
                   {"quiet tie", {0, 2, 0, 2, 0}},
                   {"never before", {3, 0, 0, 0, 3}}};
  const SReport report = BuildReport({{"quiet few", 1, std::nullopt},
                                      {"still on", 2, std::nullopt},
                                      {"quiet many", 3, std::nullopt},
                                      {"quiet tie", 4, std::nullopt},
                                      {"never before", 5, std::nullopt},
                                      {"no history", 6, std::nullopt}},
                                     settings, &history);
  EXPECT_EQ(report.quietCount, 3u);
  // Both remaining candidates have 2 earlier hits, so Count order decides: "quiet tie" with 4
  // comes before "quiet few" with 1, which the limit of 2 then cuts.
  EXPECT_EQ(Rules(report.quiet), (std::vector<std::string>{"quiet many", "quiet tie"}));
  EXPECT_EQ(report.quiet[0].periodHits, 9);
  // Third behind "no history" with 6 and "never before" with 5, although top was cut after two
  // rows.
  EXPECT_EQ(report.quiet[1].rank, 3u);  // its place by Count
  EXPECT_EQ(Rules(report.top), (std::vector<std::string>{"no history", "never before"}));
}

// The entries of 99 lie just outside the chart or are no dates, so a single one let through would
// show in the comparison.
TEST(ReportHistoryTest, TheChartHasEveryDayWithZerosWhereNothingHit) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  settings.bChart = true;
  SRuleHistory history;
  history.days = {{"2026-09-16", 99},  // a day before the chart
                  {"2026-09-17", 4},  {"2026-11-30", 7},  {"2026-12-15", 2},
                  {"2026-12-16", 99}, {"2026-13-01", 99}, {"garbage", 99}};
  // Not const, as SetDailyLines writes into its rows further down.
  SReport report =
      BuildReport({{"a", 1, std::nullopt}, {"b", std::nullopt, std::nullopt}}, settings, &history);
  ASSERT_EQ(report.dayHits.size(), 90u);
  EXPECT_EQ(IsoDay(report.chartFirst), "2026-09-17");
  std::vector<std::int64_t> vecExpected(90, 0);
  vecExpected[0] = 4;
  // From 17 Sep at 0 it is 13 days to 30 Sep, 31 more to 31 Oct and 30 more to 30 Nov.
  vecExpected[74] = 7;
  vecExpected[89] = 2;
  EXPECT_EQ(report.dayHits, vecExpected);

  // The per-day lines go to the rows with a count, in the order asked.
  const SHistoryQuery daily = DailyRulesFor(report);
  // "b" has no count and is not asked for, so the one answer below belongs to "a" and "b" keeps an
  // empty daily.
  EXPECT_EQ(daily.dailyRules, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(daily.dayTotals);
  SRuleHistory lines;
  lines.dailyRules = {{{"2026-12-14", 5}}};
  SetDailyLines(report, lines);
  ASSERT_EQ(report.top[0].daily.size(), 90u);
  EXPECT_EQ(report.top[0].daily[88], 5);
  EXPECT_TRUE(report.top[1].daily.empty());

  // Without the history the page asks for no lines.
  EXPECT_TRUE(DailyRulesFor(BuildReport({{"a", 1, std::nullopt}}, settings)).dailyRules.empty());
}

}  // namespace
