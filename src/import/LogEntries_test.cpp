#include "import/LogEntries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "import/ImportTestSupport.h"

namespace {

using zelbrun_test::LogEntry;

class CStringSource : public ILogSource {
 public:
  explicit CStringSource(std::string strData) : m_strData(std::move(strData)) {}
  long Read(char* pBuffer, std::size_t nCount) override {
    const std::size_t n = std::min(nCount, m_strData.size() - m_nPos);
    std::memcpy(pBuffer, m_strData.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  std::string m_strData;
  std::string m_strPath = "/memory/sievra.log";
  std::size_t m_nPos = 0;
};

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

std::vector<SSeen> ReadAll(const std::string& strLog, long long& nFirstFutureLine) {
  CStringSource source(strLog);
  CLogEntries entries(source, CCodePage(), Date("1 Jan 2010 00:00:00"));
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
  CStringSource source(strLog);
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
