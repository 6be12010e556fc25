#include "import/LogEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "import/ImportTestSupport.h"
#include "import/MemoryLogSource.h"

namespace {

using zelbrun_test::CMemoryLogSource;
using zelbrun_test::LogEntry;

CDateTimeValue Date(const char* pszText) {
  CDateTimeValue dt;
  EXPECT_TRUE(dt.Parse(pszText)) << pszText;
  return dt;
}

// What a reader that asks for every rule sees: per entry its date as text
// ("(stand-in)" when it took another's), its date text and its rule.
struct SSeen {
  std::string strDate;
  std::string strDateText;
  std::string strRule;  // "<none>" for a line without rule text
  bool operator==(const SSeen&) const = default;
};

void PrintTo(const SSeen& seen, std::ostream* pOut) {
  *pOut << '{' << seen.strDate << " | " << seen.strDateText << " | " << seen.strRule << '}';
}

std::vector<SSeen> ReadAll(const std::string& strLog, long long& nFirstFutureLine,
                           std::size_t nHeldLimit = CLogReader::kDefaultHeldLimit) {
  CMemoryLogSource source(strLog);
  CLogEntries entries(source, CCodePage(), Date("1 Jan 2010 00:00:00"), nHeldLimit);
  std::vector<SSeen> vecSeen;
  SLogEntry entry;
  std::string strRule;
  while (entries.Next(entry)) {
    const CLogEntries::ERule rule = entries.ReadRule(strRule);
    if (rule == CLogEntries::ERule::LogEnded) break;
    vecSeen.push_back({entry.dtDate.Format("%Y-%m-%d %H:%M:%S"), entry.strDateText,
                       rule == CLogEntries::ERule::Rule ? strRule : "<none>"});
  }
  nFirstFutureLine = entries.FirstFutureLine();
  return vecSeen;
}

TEST(LogEntriesTest, EntriesComeWithTheirDatesAndRules) {
  const std::string strLog = "noise before\n" + LogEntry("27 Sep  105 20:52:28", "a") +
                             LogEntry("xx Sep  105 20:52:29", "unreadable") +
                             "27 Sep  105 20:53:00 --- New match\nno rule here\n" +
                             LogEntry("01 Jan  200 00:00:00", "future") +
                             LogEntry("28 Sep  105 08:00:00", "b") +
                             "28 Sep  105 09:00:00 --- New match\n";  // no rule line: the log ends
  long long nFirstFutureLine = 0;
  const std::vector<SSeen> vecSeen = ReadAll(strLog, nFirstFutureLine);
  const std::vector<SSeen> vecExpected = {
      {"2005-09-27 20:52:28", "27. Sep 2005 20:52:28 ", "a"},
      // Day 0 does not exist: the date of the entry before stands in.
      {"2005-09-27 20:52:28", "00. Sep 2005 20:52:29 ", "unreadable"},
      {"2005-09-27 20:53:00", "27. Sep 2005 20:53:00 ", "<none>"},
      {"2005-09-27 20:53:00", "01. Jan 2100 00:00:00 ", "future"},  // over a day ahead
      {"2005-09-28 08:00:00", "28. Sep 2005 08:00:00 ", "b"},
  };
  EXPECT_EQ(vecSeen, vecExpected);
  EXPECT_EQ(nFirstFutureLine, 8);
}

// Lines longer than the reader holds are searched where they lie in the
// source: the entries are the same whatever the limit.
TEST(LogEntriesTest, LinesLongerThanTheHeldLimitGiveTheSameEntries) {
  const std::string strPadding(300, 'p');
  const std::string strLog =
      strPadding + "\n" + LogEntry("27 Sep  105 20:52:28", "a") +
      "27 Sep  105 20:52:29 " + strPadding + " --- New match\n   Rule valid: [[x][long " +
      strPadding + "]]\n" + "28 Sep  105 08:00:00 --- New match\n" + strPadding +
      "valid: [[x][b]] [[y]]\n" + LogEntry("28 Sep  105 09:00:00", "c") +
      "28 Sep  105 10:00:00 --- New match\n   Rule valid: [[x][no end " + strPadding + "\n" +
      strPadding + " --- New match\n" + strPadding;
  long long nFirstFutureLine = 0;
  const std::vector<SSeen> vecExpected = ReadAll(strLog, nFirstFutureLine);
  ASSERT_EQ(vecExpected.size(), 6u);
  EXPECT_EQ(vecExpected[1].strRule, "long " + strPadding);
  EXPECT_EQ(vecExpected[2].strRule, "b");
  EXPECT_EQ(vecExpected[4].strRule, "<none>");
  for (std::size_t nHeldLimit : {1, 7, 40, 299}) {
    EXPECT_EQ(ReadAll(strLog, nFirstFutureLine, nHeldLimit), vecExpected) << nHeldLimit;
  }
}

// A line of several MiB without a line end, then an entry; a rule of 2 MiB.
TEST(LogEntriesTest, LinesOfMegabytesAreReadWhole) {
  const std::string strLongRule(2 << 20, 'r');
  const std::string strLog = LogEntry("27 Sep  105 20:52:28", strLongRule) +
                             std::string(3 << 20, 'x') + "\n" +
                             LogEntry("27 Sep  105 20:52:29", "after");
  long long nFirstFutureLine = 0;
  const std::vector<SSeen> vecSeen = ReadAll(strLog, nFirstFutureLine);
  ASSERT_EQ(vecSeen.size(), 2u);
  EXPECT_TRUE(vecSeen[0].strRule == strLongRule);  // not printed: 2 MiB
  EXPECT_EQ(vecSeen[1].strRule, "after");
}

TEST(LogEntriesTest, TheFirstUnreadableDateTakesTheDefaultMark) {
  long long nFirstFutureLine = 0;
  const std::vector<SSeen> vecSeen =
      ReadAll(LogEntry("?? Sep  105 20:52:28", "a"), nFirstFutureLine);
  ASSERT_EQ(vecSeen.size(), 1u);
  EXPECT_EQ(vecSeen[0].strDate, "1900-01-01 00:00:00");
  EXPECT_EQ(nFirstFutureLine, 0);
}

// An entry whose rule is not asked for leaves its next line to be read as a
// head line: a head line right after it is the next entry.
TEST(LogEntriesTest, AnEntryPassedOverLeavesItsRuleLineUnread) {
  const std::string strLog =
      "27 Sep  105 20:52:28 --- New match\n" + LogEntry("27 Sep  105 20:52:29", "b");
  CMemoryLogSource source(strLog);
  CLogEntries entries(source, CCodePage(), Date("1 Jan 2010 00:00:00"));
  SLogEntry entry;
  ASSERT_TRUE(entries.Next(entry));
  EXPECT_EQ(entry.strDateText, "27. Sep 2005 20:52:28 ");
  ASSERT_TRUE(entries.Next(entry));  // the rule line was not consumed
  EXPECT_EQ(entry.strDateText, "27. Sep 2005 20:52:29 ");
  std::string strRule;
  EXPECT_EQ(entries.ReadRule(strRule), CLogEntries::ERule::Rule);
  EXPECT_EQ(strRule, "b");
  EXPECT_FALSE(entries.Next(entry));
}

}  // namespace
