/*
 * Writes a report of two rules as CSV and parses it back, comparing whole records.
 */
#include "report/CsvReport.h"

#include <gtest/gtest.h>

#include "report/ReportTestSupport.h"

using namespace zelbrun_test;

namespace {

TEST(CsvReportTest, RecordsKeepBytesAndLeaveMissingValuesEmpty) {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  // The explicit lengths keep the NULs: the first literal has 9 characters, so a length of 10 also
  // takes its closing NUL, and the second adds another.
  const std::string strOdd = std::string("a,\"b\"\r\nc\xB0", 10) + std::string("\0d", 2);
  const SReport report =
      BuildReport({{strOdd, 3, "x, \"y\""}, {"plain", std::nullopt, std::nullopt}}, settings);
  const std::string strCsv = CsvReport(report);
  const auto vecRecords = ParseCsv(strCsv);
  ASSERT_EQ(vecRecords.size(), 3u);
  EXPECT_EQ(vecRecords[1],
            (std::vector<std::string>{"1", strOdd, "3", "1", "x, \"y\"", "", "", "top"}));
  EXPECT_EQ(vecRecords[2], (std::vector<std::string>{"2", "plain", "", "", "", "", "", "top"}));
}

}  // namespace
