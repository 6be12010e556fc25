/*
 * Builds small reports from literal rows, renders them and checks the lines by position. Covered
 * are alignment and the replacement of control characters, the order in which columns are given up
 * as the terminal narrows, and the stale report with its second table. Column positions are read
 * from the printed heading, so the tests depend on the output and not on the widths computed
 * inside.
 */
#include "report/TextReport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/SafeText.h"

namespace {

// Four rows for four situations: an old hit, a recent hit with control characters in the name, a
// missing count and an unreadable date. nullopt gives the main list, a number the stale report.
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

// Blank lines inside the text are kept as empty strings, while the final line feed adds none, so
// indexes match the printed lines.
std::vector<std::string> Lines(const std::string& strText) {
  std::vector<std::string> vecLines;
  std::istringstream in(strText);
  for (std::string strLine; std::getline(in, strLine);) vecLines.push_back(strLine);
  return vecLines;
}

TEST(TextReportTest, ColumnsAlignAndNoControlCharacterPasses) {
  const std::vector<std::string> vecLines = Lines(TextReport(Sample(std::nullopt), std::nullopt));
  // The count also guards the line feed inside one rule name: passed through raw, it would make an
  // eighth line.
  ASSERT_EQ(vecLines.size(), 7u);  // heading, 4 rules, blank, totals
  const std::size_t nRule = vecLines[0].find("Rule");
  // The index just past "Count". Right-aligned numbers end before it, so each row must have a
  // space there.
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
  // ESC and the line feed each turn into one U+FFFD; the harmless "[2J" after ESC stays as text.
  EXPECT_EQ(vecLines[2].substr(nRule), "esc\xEF\xBF\xBD[2Jape\xEF\xBF\xBDline");
  EXPECT_EQ(vecLines[4].substr(nRule), "no count");
  // 12345 + 7 + 3 = 12355; the rule without a count is among the 4 rules but adds no hits.
  EXPECT_EQ(vecLines[6], "4 rules, 12355 hits.");
}

// Rules with the widths of real ones; the long one never fits a terminal.
SReport Terminal() {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  return BuildReport(
      {{"Viagra", 1480, "14. Dec 2026 22:10:05 "},
       {"Lottery winner", 977, "13. Dec 2026 08:00:00 "},
       {"Subject: \xC2\xB0Urgent\xC2\xB0 reply needed", 640, "01. Dec 2026 12:00:00 "},
       {"A rule with a very long name that will not fit into one line of any "
        "terminal at all",
        300, "28. Jun 2026 11:11:11 "},
       {"Pharmacy", 9, "Invalid DateTime"},
       {"Stock tip", std::nullopt, "02. Dec 2026 17:45:12 "}},
      settings);
}

TEST(TextReportTest, NarrowTerminalsGiveTheRuleTheRoom) {
  enum class EDate { Long, Day, None };
  struct SCase {
    std::optional<std::size_t> nColumns;
    EDate date;
    bool bShare;
    std::size_t nRuleRoom;  // at least; the rule column runs to the edge
  };
  const std::string strLong =
      "A rule with a very long name that will not fit into one line of any terminal at all";
  // The widths step through the layouts one by one. At 40, with neither date nor share, rank,
  // count and days take 1 + 5 + 4 and three gaps of 2, which is 16, and leave exactly 24 for the
  // rule.
  for (const SCase& c :
       {SCase{std::nullopt, EDate::Long, true, 0}, SCase{120, EDate::Long, true, 24},
        SCase{80, EDate::Long, true, 24}, SCase{60, EDate::Day, true, 24},
        SCase{50, EDate::None, true, 24}, SCase{40, EDate::None, false, 24}}) {
    const std::string strWidth = c.nColumns ? std::to_string(*c.nColumns) : "none";
    SCOPED_TRACE("width " + strWidth);
    const std::vector<std::string> vecLines = Lines(TextReport(Terminal(), c.nColumns));
    ASSERT_EQ(vecLines.size(), 9u);  // heading, 6 rules, blank, totals
    const std::string& strHeading = vecLines[0];
    EXPECT_EQ(strHeading.find("Last hit") != std::string::npos, c.date != EDate::None);
    EXPECT_EQ(strHeading.find("Share") != std::string::npos, c.bShare);
    EXPECT_NE(strHeading.find("Days"), std::string::npos);
    const std::string& strViagra = vecLines[1];
    const std::string& strPharmacy = vecLines[5];
    switch (c.date) {
      case EDate::Long:
        // The spaces on both sides show that the field is whole and set off from its neighbours.
        EXPECT_NE(strViagra.find(" 14. Dec 2026 22:10:05 "), std::string::npos) << strViagra;
        EXPECT_NE(strPharmacy.find(" Invalid DateTime "), std::string::npos) << strPharmacy;
        break;
      case EDate::Day:
        EXPECT_NE(strViagra.find(" 2026-12-14 "), std::string::npos) << strViagra;
        // The unreadable date takes as much room as a day does: nine characters and the ellipsis.
        EXPECT_NE(strPharmacy.find(" Invalid D\xE2\x80\xA6 "), std::string::npos) << strPharmacy;
        break;
      case EDate::None:
        EXPECT_EQ(strViagra.find("2026"), std::string::npos) << strViagra;
        EXPECT_EQ(strPharmacy.find("Invalid"), std::string::npos) << strPharmacy;
        break;
    }
    // Days and count stay: "1" day ago and 1480 hits.
    EXPECT_NE(strViagra.find("1480"), std::string::npos) << strViagra;
    // The day count, the gap of two and the rule stand side by side, so this also shows that no
    // period or history column slipped in between.
    EXPECT_NE(strViagra.find(" 1  Viagra"), std::string::npos) << strViagra;

    // Every rule starts under "Rule" (the columns before are ASCII).
    const std::size_t nRuleColumn = strHeading.find("Rule");
    ASSERT_NE(nRuleColumn, std::string::npos);
    const std::string strShown = vecLines[4].substr(nRuleColumn);
    if (!c.nColumns) {
      EXPECT_EQ(strShown, strLong);
      // The checks below need a width, which this case lacks.
      continue;
    }
    // Includes the heading and the totals line, which is not cut but is short enough here.
    for (const std::string& strLine : vecLines) {
      EXPECT_LE(CodePoints(strLine), *c.nColumns) << strLine;
    }
    // The room is taken from where the heading puts "Rule", so it holds only if the rule column
    // runs to the terminal's edge.
    const std::size_t nRoom = *c.nColumns - nRuleColumn;
    EXPECT_GE(nRoom, c.nRuleRoom);
    // A rule is whole when it fits, else its first characters and "…".
    const auto Expected = [&](const std::string& strRule) {
      return CodePoints(strRule) <= nRoom ? strRule : CutToColumns(strRule, nRoom);
    };
    // The long name has 83 characters, and even at 120 the other columns take at least 46, so it
    // is cut at every width tried. It is ASCII, so substr by bytes cuts at the right character.
    EXPECT_EQ(strShown, strLong.substr(0, nRoom - 1) + "\xE2\x80\xA6");
    // This name has 30 characters but 32 bytes: counting bytes would cut it too early. It is whole
    // at 80 and cut at 40.
    EXPECT_EQ(vecLines[3].substr(nRuleColumn),
              Expected("Subject: \xC2\xB0Urgent\xC2\xB0 reply needed"));
    EXPECT_EQ(vecLines[2].substr(nRuleColumn), "Lottery winner");
  }
  // A terminal too narrow for any layout still shows 8 characters of a rule.
  const std::vector<std::string> vecNarrow = Lines(TextReport(Sample(std::nullopt), 10));
  // The headings of rank, count and days with their gaps already need 16 of the 10 columns, so the
  // minimum of 8 applies: seven characters and the ellipsis.
  EXPECT_TRUE(vecNarrow[1].ends_with("Grad\xC2\xB0 C\xE2\x80\xA6")) << vecNarrow[1];
}

TEST(TextReportTest, StaleListsUnreadableApart) {
  const std::string strText = TextReport(Sample(90), std::nullopt);
  const std::vector<std::string> vecLines = Lines(strText);
  // The rule with the recent, readable hit belongs to neither table, so each line below has a
  // fixed place.
  ASSERT_GE(vecLines.size(), 8u);
  EXPECT_EQ(vecLines[0],
            "Rules without a hit for more than 90 days before 2026-12-15, oldest first:");
  EXPECT_NE(vecLines[2].find("Grad"), std::string::npos);
  EXPECT_EQ(vecLines[3], "");
  EXPECT_EQ(vecLines[4], "Rules whose last hit or count cannot be read:");
  EXPECT_NE(vecLines[6].find("no date"), std::string::npos);
  EXPECT_NE(vecLines[7].find("no count"), std::string::npos);

  // On a narrow terminal both tables keep the same columns, so they line up.
  // (55 columns leave the names apart room enough with the long date, the
  // stale ones not.)
  const std::vector<std::string> vecNarrow = Lines(TextReport(Sample(90), 55));
  // The long date layout needs at least 46 columns, leaving at most 9 of 55. "no count" with 8
  // characters would fit, but "Grad° Celsius" needs 13, so both tables change to the day.
  ASSERT_GE(vecNarrow.size(), 8u);
  // Equal heading lines mean equal columns and widths in both tables.
  EXPECT_EQ(vecNarrow[1], vecNarrow[5]);
  EXPECT_NE(vecNarrow[2].find(" 2005-09-27 "), std::string::npos) << vecNarrow[2];
  EXPECT_NE(vecNarrow[7].find(" 2026-12-01 "), std::string::npos) << vecNarrow[7];
}

}  // namespace
