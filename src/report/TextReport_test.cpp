#include "report/TextReport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/SafeText.h"

namespace {

SReport Sample(std::optional<std::int64_t> nStale) {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  settings.nStaleDays = nStale;
  return BuildReport({{"Grad\xC2\xB0 Celsius", 12345, "27. Sep 2005 20:52:28 "},
                      {"esc\x1B[2Jape\nline", 7, "01. Dec 2026 00:00:00 "},
                      {"no count", std::nullopt, "01. Dec 2026 00:00:00 "},
                      {"no date", 3, "someday"}},
                     settings);
}

std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> vecLines;
  std::istringstream in(strText);
  for (std::string strLine; std::getline(in, strLine);) vecLines.push_back(strLine);
  return vecLines;
}

TEST(TextReportTest, ColumnsAlignAndNoControlCharacterPasses) {
  const std::vector<std::string> vecLines = Lines(TextReport(Sample(std::nullopt), std::nullopt));
  ASSERT_EQ(vecLines.size(), 7u);  // heading, 4 rules, blank, totals
  const std::size_t nRule = vecLines[0].find("Rule");
  const std::size_t nCountEnd = vecLines[0].find("Count") + 5;
  for (std::size_t i = 1; i <= 4; ++i) {
    // Numbers end where their heading ends; rules start under "Rule" (the
    // columns before are ASCII, so bytes are characters there).
    EXPECT_EQ(vecLines[i][nCountEnd], ' ') << vecLines[i];
    EXPECT_NE(vecLines[i][nRule], ' ') << vecLines[i];
    EXPECT_EQ(vecLines[i][nRule - 1], ' ') << vecLines[i];
  }
  EXPECT_EQ(vecLines[1].substr(nCountEnd - 5, 5), "12345");
  EXPECT_EQ(vecLines[1].substr(nRule), "Grad\xC2\xB0 Celsius");
  EXPECT_EQ(vecLines[2].substr(nRule), "esc\xEF\xBF\xBD[2Jape\xEF\xBF\xBDline");
  EXPECT_EQ(vecLines[4].substr(nRule), "no count");
  EXPECT_EQ(vecLines[6], "4 rules, 12355 hits.");
}

TEST(TextReportTest, CutsRulesToTheTerminalOnly) {
  const std::vector<std::string> vecCut = Lines(TextReport(Sample(std::nullopt), 55));
  for (std::size_t i = 0; i <= 4; ++i) EXPECT_LE(CodePoints(vecCut[i]), 55u) << vecCut[i];
  EXPECT_EQ(CodePoints(vecCut[1]), 55u) << vecCut[1];
  EXPECT_TRUE(vecCut[4].ends_with("no count")) << vecCut[4];
  EXPECT_TRUE(vecCut[1].ends_with("\xE2\x80\xA6")) << vecCut[1];
  // A terminal too narrow for the columns still shows 8 characters of a rule.
  const std::vector<std::string> vecNarrow = Lines(TextReport(Sample(std::nullopt), 10));
  EXPECT_TRUE(vecNarrow[1].ends_with("Grad\xC2\xB0 C\xE2\x80\xA6")) << vecNarrow[1];
}

TEST(TextReportTest, StaleListsUnreadableApart) {
  const std::string strText = TextReport(Sample(90), std::nullopt);
  const std::vector<std::string> vecLines = Lines(strText);
  ASSERT_GE(vecLines.size(), 8u);
  EXPECT_EQ(vecLines[0],
            "Rules without a hit for more than 90 days before 2026-12-15, oldest first:");
  EXPECT_NE(vecLines[2].find("Grad"), std::string::npos);
  EXPECT_EQ(vecLines[3], "");
  EXPECT_EQ(vecLines[4], "Rules whose last hit or count cannot be read:");
  EXPECT_NE(vecLines[6].find("no date"), std::string::npos);
  EXPECT_NE(vecLines[7].find("no count"), std::string::npos);
}

}  // namespace
