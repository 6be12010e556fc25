/*
 * Checks the date text and the rule text that the scanner cuts from single log lines, mostly with
 * tables in which a nullptr stands for a call that must return false. The date cases run through
 * both BuildEntryDateText and one long-lived CEntryDateTexts, whose stored date part must never
 * show in the result. Number formatting is compared with snprintf over whole ranges. The code page
 * tests give the same bytes to different code pages, where a marker byte can be the second half of
 * a character.
 */
#include "import/LogScanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

using Kind = CCodePage::Kind;

// In the first case bytes 0-1 give day 15, bytes 3-5 "Dec" and bytes 7-10 " 126", so the year is
// 126 + 1900 = 2026; the time text begins at byte 12. Byte 11 belongs to no field, which is why an
// "x" there changes nothing in the text.
TEST(LogScannerTest, EntryDateTextFromHeadLine) {
  const struct {
    std::string line;
    const char* expected;  // nullptr: no head line
  } cases[] = {
      {"15.Dec. 126 10:11:12 --- New match from a@b.example", "15. Dec 2026 10:11:12 "},
      {"01.Jan.  99 00:00:00 --- New match", "01. Jan 1999 00:00:00 "},
      {"--- New match", "00.  1900 "},                       // marker at byte 0
      {"--- New match 15.Dec. 126 10:11:12", "00.  1900 "},  // what follows is ignored
      {"15.Dec. 126 --- New match", "15. Dec 2026 "},        // head of 12 bytes
      {"15.Dec. 126--- New match", "15. Dec 2026 "},         // 11 bytes
      {"15.Dec. 12--- New match", "15. Dec 1912 "},          // year field cut short
      {"15.Dec.1--- New match", "15. Dec 1901 "},
      {"15.Dec.--- New match", "15. Dec 1900 "},  // head of 7 bytes: empty year field
      {"15.Dec--- New match", "15. Dec 1900 "},
      {"15.De--- New match", "15. De 1900 "},
      {"15.D--- New match", "15. D 1900 "},
      {"15.--- New match", "15.  1900 "},  // head of 3 bytes: empty month text
      {"7--- New match", "07.  1900 "},
      {"ab.Dec. 126 x--- New match", "00. Dec 2026 x"},  // day without digits
      {"-5.Dec. 126 t--- New match", "-5. Dec 2026 t"},
      {"+5.Dec. 126 t--- New match", "05. Dec 2026 t"},
      {" 5.Dec. 126 t--- New match", "05. Dec 2026 t"},
      {"5x.Dec. 126 t--- New match", "05. Dec 2026 t"},
      {"15.Dec.2026 10:00--- New match", "15. Dec 3926 10:00"},  // a full year gets 1900 more
      {"15.Dec.-126 t--- New match", "15. Dec 1774 t"},
      {"15.Dec.-999 t--- New match", "15. Dec 0901 t"},
      {"15.Dec.\t 12 t--- New match", "15. Dec 1912 t"},
      {"15.Dec.12ab t--- New match", "15. Dec 1912 t"},
      {"15.Dec.- 12 t--- New match", "15. Dec 1900 t"},
      {"15. ec/ 126x  spaced  time  --- New match", "15.  ec 2026   spaced  time  "},
      {"15.Dec. 126 first--- New match second--- New match", "15. Dec 2026 first"},
      {"15.Dec. 126 10:11:13 --- New match", "15. Dec 2026 10:11:13 "},  // the same start
      {"15.Dec. 126x10:11:13 --- New match", "15. Dec 2026 10:11:13 "},  // byte 11 differs
      {"15.Dec. 127 10:11:13 --- New match", "15. Dec 2027 10:11:13 "},
      {"16.Dec. 127 10:11:13 --- New match", "16. Dec 2027 10:11:13 "},
      {"15.Dec. 126 10:11:12 --- New matc", nullptr},
      {"15.Dec. 126 10:11:12 --- new match", nullptr},
      {"", nullptr},
  };
  const CCodePage codePage(Kind::Utf8);
  // CEntryDateTexts reuses the date part of the line before: read the lines
  // one after another, forwards and backwards, it gives the same texts.
  CEntryDateTexts texts;
  const std::size_t nCases = std::size(cases);
  // The second half runs the index back from nCases - 1 to 0, so the last line is read twice in a
  // row and each line also follows its other neighbour. Lines without a marker and heads under 12
  // bytes leave the stored date part as it was.
  for (std::size_t i = 0; i < 2 * nCases; ++i) {
    const auto& c = cases[i < nCases ? i : 2 * nCases - 1 - i];
    std::string strDateText = "old";
    std::string strInTurn = "old";
    // This call uses a fresh CEntryDateTexts with nothing stored, so its result is the measure for
    // the one that is kept across lines.
    const bool bHead = BuildEntryDateText(c.line, codePage, strDateText);
    EXPECT_EQ(texts.Build(c.line, codePage, strInTurn), bHead) << c.line;
    EXPECT_EQ(strInTurn, strDateText) << c.line;
    if (c.expected == nullptr) {
      EXPECT_FALSE(bHead) << c.line;
      EXPECT_EQ(strDateText, "") << c.line;
    } else {
      EXPECT_TRUE(bHead) << c.line;
      EXPECT_EQ(strDateText, c.expected) << c.line;
    }
  }
}

TEST(LogScannerTest, DateTextNumbersAreFormattedAsPrintfDoes) {
  const CCodePage codePage(Kind::Utf8);
  std::string strDateText;
  char szExpected[64];
  for (int nDay = -9; nDay <= 99; ++nDay) {
    char szDay[8];
    // The range -9 to 99 is what fits the two-byte day field. A day of 5 is written as " 5", and
    // the parser skips the blank.
    std::snprintf(szDay, sizeof szDay, "%2i", nDay);
    const std::string strLine = std::string(szDay) + ".Dec. 126 t--- New match";
    std::snprintf(szExpected, sizeof szExpected, "%02i. Dec 2026 t", nDay);
    ASSERT_TRUE(BuildEntryDateText(strLine, codePage, strDateText));
    ASSERT_EQ(strDateText, szExpected) << strLine;
  }
  for (int nYear = -999; nYear <= 9999; ++nYear) {
    char szYear[8];
    std::snprintf(szYear, sizeof szYear, "%4i", nYear);
    const std::string strLine = "01.Dec." + std::string(szYear) + " t--- New match";
    // The width of 4 is a minimum: -999 gives 901 and is written "0901", while 9999 gives 11899
    // and keeps its five digits.
    std::snprintf(szExpected, sizeof szExpected, "01. Dec %04i t", nYear + 1900);
    ASSERT_TRUE(BuildEntryDateText(strLine, codePage, strDateText));
    ASSERT_EQ(strDateText, szExpected) << strLine;
  }
}

TEST(LogScannerTest, MarkerIsSearchedByCharacters) {
  // In Shift_JIS the first "-" is the trail byte of 0x81 0x2D: no marker.
  const std::string strLine = "\x81--- New match";
  std::string strDateText;
  // With 0x81 taking the first "-", only "-- New match" is left to search, which is too short for
  // the marker.
  EXPECT_FALSE(BuildEntryDateText(strLine, CCodePage(Kind::ShiftJis), strDateText));
  ASSERT_TRUE(BuildEntryDateText(strLine, CCodePage(Kind::Utf8), strDateText));
  EXPECT_EQ(strDateText, "00.  1900 ");
  // Double-byte text in the time field comes through unchanged.
  ASSERT_TRUE(BuildEntryDateText("15.Dec. 126 \x93\xFA\x96\x7B--- New match",
                                 CCodePage(Kind::ShiftJis), strDateText));
  EXPECT_EQ(strDateText, "15. Dec 2026 \x93\xFA\x96\x7B");
}

TEST(LogScannerTest, ParseLogIntegerReadsLikeAtoi) {
  // A sign counts only once and only right before the digits, so "--8" and "- 8" give 0. The value
  // is held at 2147483648 after each digit, so a long run of digits cannot overflow; negated, that
  // limit is exactly INT_MIN, and without a minus it is clamped to INT_MAX.
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"42", 42},
      {" \t\n\v\f\r42x", 42},
      {"-17", -17},
      {"+8", 8},
      {"--8", 0},
      {"+-8", 0},
      {"- 8", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLogInteger(c.text), c.expected) << "'" << c.text << "'";
  }
}

TEST(LogScannerTest, RuleTextCut) {
  const std::string strLongLead(200, 'x');
  // The last case keeps a pointer into this string, so it must live as long as the table.
  const std::string strLongRule(200, 'r');
  // In the plain case the skip of 8 bytes takes "valid:", the blank and the first "[". That leaves
  // "[Bad words" before the "]]", and the text behind its last "[" is the rule. Without the blank
  // the skip takes both "[", so nothing is found unless the rule holds another one.
  const struct {
    const char* name;
    std::string line;
    const char* expected;  // nullptr: dropped
  } cases[] = {
      {"plain", "Filter valid: [[Bad words]] matched", "Bad words"},
      {"[[ right after valid:", "valid:[[Bad words]]", nullptr},
      {"[[ right after valid:, [ in the rule", "valid:[[a[Bad]]", "Bad"},
      {"several [", "valid: [x[y[Rule]]", "Rule"},
      {"]] inside the wanted text", "valid: [[Ru]]le]]", "Ru"},
      {"first valid: counts", "valid: [[A]] valid: [[B]]", "A"},
      {"[ before valid: is not used", "[ valid: Rule]]", nullptr},
      {"no valid:", "Filter: [[Rule]]", nullptr},
      {"Valid: is another word", "Valid: [[Rule]]", nullptr},
      {"no ]]", "valid: [[Rule]", nullptr},
      {"no [", "valid: Rule]]", nullptr},
      {"nothing after valid:", "abc valid:", nullptr},
      {"one byte after valid:", "valid:x", nullptr},
      {"two bytes after valid:", "valid:xy", nullptr},
      {"]] among the dropped bytes", "valid:]]]]", nullptr},
      {"empty rule", "valid: [[]]", nullptr},
      {"blanks kept", "valid: [[ spaced rule ]]", " spaced rule "},
      {"rule line over 128 bytes", strLongLead + " valid: [[Long rule]]" + strLongLead,
       "Long rule"},
      {"rule text over 128 bytes", "valid: [[" + strLongRule + "]]", strLongRule.c_str()},
  };
  const CCodePage codePage(Kind::Utf8);
  for (const auto& c : cases) {
    std::string strRule = "old";
    const bool bCut = CutRuleText(c.line, codePage, strRule);
    if (c.expected == nullptr) {
      EXPECT_FALSE(bCut) << c.name;
      EXPECT_EQ(strRule, "") << c.name;
    } else {
      EXPECT_TRUE(bCut) << c.name;
      EXPECT_EQ(strRule, c.expected) << c.name;
    }
  }
}

TEST(LogScannerTest, RuleTextCutByCharactersInDoubleByteCodePages) {
  // In the first case the text before "]]" is "[A[", 0x81, "[B". Shift_JIS joins 0x81 with the "["
  // behind it, so the last real "[" is the one after "A" and the rule keeps both bytes; in UTF-8
  // the later "[" counts and only "B" is left. The cases named "same bytes in UTF-8" repeat the
  // line above them to show this contrast.
  const struct {
    const char* name;
    Kind kind;
    std::string line;
    const char* expected;
  } cases[] = {
      // 0x81 0x5B is one Shift_JIS character whose trail byte is "[".
      {"trail byte [ is no [", Kind::ShiftJis, "valid: [[A[\x81[B]]", "\x81[B"},
      {"same bytes in UTF-8", Kind::Utf8, "valid: [[A[\x81[B]]", "B"},
      {"only a trail byte [", Kind::ShiftJis, "valid: [xA\x81[B]]", nullptr},
      {"trail byte ] is no ]", Kind::ShiftJis, "valid: [[Rule\x81]]]", "Rule\x81]"},
      {"same bytes in UTF-8", Kind::Utf8, "valid: [[Rule\x81]]]", "Rule\x81"},
      {"trail byte in valid:", Kind::ShiftJis, "\x81valid: [[R]]", nullptr},
      {"same bytes in UTF-8", Kind::Utf8, "\x81valid: [[R]]", "R"},
      {"Big5 trail byte [", Kind::Big5, "valid: [[A[\xA4[B]]", "\xA4[B"},
      {"GB18030 four-byte character", Kind::Gb18030, "valid: [[A[\x81\x30\x81\x30[B]]", "B"},
      {"trail byte \\ kept", Kind::ShiftJis, "valid: [[\x95\\\x8E\xA6]]", "\x95\\\x8E\xA6"},
  };
  for (const auto& c : cases) {
    std::string strRule;
    const bool bCut = CutRuleText(c.line, CCodePage(c.kind), strRule);
    if (c.expected == nullptr) {
      EXPECT_FALSE(bCut) << c.name;
    } else {
      EXPECT_TRUE(bCut) << c.name;
      EXPECT_EQ(strRule, c.expected) << c.name;
    }
  }
}

}  // namespace
