/*
 * Checks with hand-filled reports and shares that ListedRows picks its rows by the settings, and
 * that the share texts keep or round their digits.
 */
#include "report/ReportFields.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ReportFieldsTest, ListsTopOrStaleThenApart) {
  SReport report;
  report.top.resize(3);
  report.stale.resize(2);
  report.apart.resize(1);
  std::vector<SListedRow> vecRows = ListedRows(report);
  ASSERT_EQ(vecRows.size(), 3u);
  EXPECT_EQ(vecRows[0].pRow, &report.top[0]);
  EXPECT_EQ(vecRows[2].strList, "top");
  // The lists were filled before; setting nStaleDays alone makes ListedRows switch from top to
  // stale and apart.
  report.settings.nStaleDays = 90;
  vecRows = ListedRows(report);
  ASSERT_EQ(vecRows.size(), 3u);
  EXPECT_EQ(vecRows[0].pRow, &report.stale[0]);
  EXPECT_EQ(vecRows[1].strList, "stale");
  EXPECT_EQ(vecRows[2].pRow, &report.apart[0]);
  EXPECT_EQ(vecRows[2].strList, "apart");
}

TEST(ReportFieldsTest, ShareTextsReadBack) {
  // 1.0 / 3.0 has no finite decimal form, so too few digits would fail here.
  for (const double d : {0.25, 1.0 / 3.0, 1e-9, 1.0, 0.0}) {
    EXPECT_EQ(std::strtod(ShareNumber(d).c_str(), nullptr), d);
  }
  EXPECT_EQ(ShareNumber(0.25), "0.25");
  EXPECT_EQ(SharePercent(0.25), "25.0%");
  EXPECT_EQ(SharePercent(1.0 / 3.0), "33.3%");
  EXPECT_EQ(SharePercent(0.0004), "0.0%");
}

}  // namespace
