#include "report/ReportModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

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
  EXPECT_EQ(report.totalHits, 17);
  EXPECT_EQ(report.rulesWithoutCount, 1u);
  EXPECT_EQ(report.rulesWithoutDate, 2u);  // "garbage" and no MRU
  EXPECT_DOUBLE_EQ(*report.top[0].share, 10.0 / 17.0);
  EXPECT_FALSE(report.top[4].share.has_value());
  EXPECT_TRUE(report.stale.empty() && report.apart.empty());
}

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
  const SReport report = BuildReport({{"late yesterday", 1, "14. Dec 2026 23:59:59"},
                                      {"today", 1, "15. Dec 2026 00:00:00"},
                                      {"tomorrow", 1, "16. Dec 2026 08:00:00"},
                                      {"leap", 1, "28. Feb 2024 12:00:00"},
                                      {"old", 1, "31 Dec 1899"}},
                                     settings);
  std::map<std::string, std::int64_t> days;
  for (const SReportRow& row : report.top) days[row.rule] = row.daysAgo.value_or(-999999);
  EXPECT_EQ(days["late yesterday"], 1);
  EXPECT_EQ(days["today"], 0);
  EXPECT_EQ(days["tomorrow"], -1);
  EXPECT_EQ(days["leap"], 1021);  // 29 Feb 2024 counts
  EXPECT_EQ(days["old"], 46370);
}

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
  EXPECT_EQ(Rules(report.apart), (std::vector<std::string>{"no date", "no mru", "no count"}));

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

TEST(ReportModelTest, HitsSumSaturatesInsteadOfWrapping) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  const std::int64_t nMax = std::numeric_limits<std::int64_t>::max();
  const SReport report = BuildReport({{"a", nMax, {}}, {"b", nMax, {}}}, settings);
  EXPECT_EQ(report.totalHits, nMax);
  EXPECT_GT(*report.top[0].share, 0.0);
}

TEST(ReportModelTest, LastHitIsoReadsTheImportersTexts) {
  SReportSettings settings;
  settings.asOf = Day(2026, 12, 15);
  const SReport report = BuildReport(
      {{"a", 2, "27. Sep 2005 20:52:28 "}, {"b", 1, "  5 Oct 2005 14:07:09"}}, settings);
  EXPECT_EQ(report.top[0].LastHitIso(), "2005-09-27T20:52:28");
  EXPECT_EQ(report.top[1].LastHitIso(), "2005-10-05T14:07:09");
}

}  // namespace
