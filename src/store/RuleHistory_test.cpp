/*
 * Runs ReadRuleHistory against an SQLite file in a temporary folder. The fixture makes a database
 * that has only Hitbook; a test that needs the history adds HitbookDay from the shipped script or
 * by hand, inserts rows through m_db and then reads the same path while m_db is still open.
 * Expected sums are compared by rule, per-day lists in their exact order.
 */
#include "store/RuleHistory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/FileTestSupport.h"
#include "store/Engine.h"
#include "store/sqlite/SqliteDatabase.h"

using namespace zelbrun_test;

namespace {

// Reading the shipped script keeps the tests on the table users really create. A script that
// cannot be opened gives an empty text, which CreateHistory catches.
std::string HistoryScript() {
  std::ifstream in(std::string(ZELBRUN_RES_DIR) + "/hitbook-day.sql");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RuleHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strDb = (m_folder.Path() / "statistics.mdb").string();
    { std::ofstream create(m_strDb); }
    m_db.Open(m_strDb);
    m_db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  }
  // Call it only while HitbookDay does not exist. A failed ASSERT leaves this helper but not the
  // calling test, which then runs on and fails for want of the table.
  void CreateHistory() {
    const std::string strScript = HistoryScript();
    ASSERT_NE(strScript.find("CREATE TABLE HitbookDay"), std::string::npos);
    m_db.Execute(strScript);
  }
  // Members are destroyed in reverse order, so m_db goes before the folder that holds its file.
  CTempFolder m_folder;
  std::string m_strDb;
  CSqliteDatabase m_db;
};

using SDays = std::vector<std::pair<std::string, std::int64_t>>;

// Turns the day records into plain pairs that EXPECT_EQ can compare. The order is kept, so a
// comparison also checks that days ascend.
SDays Pairs(const std::vector<SDayHits>& vecDays) {
  SDays vecPairs;
  for (const SDayHits& day : vecDays) vecPairs.emplace_back(day.day, day.hits);
  return vecPairs;
}

// Only Hitbook exists here, and a query with ranges must still give nullopt rather than a history
// with empty lists.
TEST_F(RuleHistoryTest, WithoutTheTableTheHistoryIsOff) {
  SHistoryQuery query;
  query.sums = {{"2026-12-01", "2026-12-07"}};
  query.days = SDayRange{"2026-12-01", "2026-12-07"};
  EXPECT_FALSE(ReadRuleHistory(m_strDb, query).has_value());
}

// The shipped table is read by seeks along its key; a table without a key
// on Regel by a scan. Both read the same.
TEST_F(RuleHistoryTest, SumsEachRangeAndDayAndTheAskedRulesPerDay) {
  for (const bool bShipped : {true, false}) {
    SCOPED_TRACE(bShipped ? "shipped table" : "table without a key");
    // The second pass needs the name free, because the first pass left the shipped table behind.
    m_db.Execute("DROP TABLE IF EXISTS HitbookDay");
    if (bShipped) {
      CreateHistory();
    } else {
      // The columns stand in another order than in the shipped table, so the insert below has to
      // name them.
      m_db.Execute("CREATE TABLE HitbookDay (Hits INTEGER, Day TEXT, Regel TEXT)");
    }
    m_db.Execute(
        "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES ('A', '2026-11-30', 50), ('A', "
        "'2026-12-01', 3), "
        "('A', '2026-12-05', 2), ('A', '2026-12-10', 4), ('B', '2026-12-09', 1), "
        "(CAST(X'41FF' AS TEXT), '2026-12-02', 7), ('Late', '2026-12-11', 9)");
    SHistoryQuery query;
    // Rule A has 3 + 2 = 5 hits in the first range and 4 in the second; its 50 hits of 30 November
    // lie before both.
    query.sums = {{"2026-12-01", "2026-12-05"}, {"2026-12-06", "2026-12-10"}};
    // Starts one day later than the first sum range, so A's 3 hits of 1 December count in its sum
    // but appear in no per-day list.
    query.days = SDayRange{"2026-12-02", "2026-12-10"};
    // Besides a rule with hits, this asks for an unknown one, one with quotes that would change
    // the SQL if pasted in, and one that is not valid UTF-8.
    query.dailyRules = {"A", "Nowhere", "x' OR '1'='1", std::string("A\xFF")};
    const std::optional<SRuleHistory> history = ReadRuleHistory(m_strDb, query);
    ASSERT_TRUE(history.has_value());

    std::map<std::string, std::vector<std::int64_t>> mapSums;
    // The map drops the order of the rules, which the interface does not promise.
    for (const SRuleHits& rule : history->rules) mapSums[rule.rule] = rule.hits;
    const std::map<std::string, std::vector<std::int64_t>> mapExpected = {
        {"A", {5, 4}}, {"B", {0, 1}}, {std::string("A\xFF"), {7, 0}}};
    EXPECT_EQ(mapSums, mapExpected);  // nothing of 30 Nov or 11 Dec

    EXPECT_EQ(Pairs(history->days),
              (SDays{{"2026-12-02", 7}, {"2026-12-05", 2}, {"2026-12-09", 1}, {"2026-12-10", 4}}));
    ASSERT_EQ(history->dailyRules.size(), 4u);
    EXPECT_EQ(Pairs(history->dailyRules[0]), (SDays{{"2026-12-05", 2}, {"2026-12-10", 4}}));
    EXPECT_TRUE(history->dailyRules[1].empty());
    EXPECT_TRUE(history->dailyRules[2].empty());  // a bound text, not SQL
    EXPECT_EQ(Pairs(history->dailyRules[3]), (SDays{{"2026-12-02", 7}}));
  }
}

// Days of the plain form YYYY-MM-DD are compared as numbers, other texts as
// texts: a text that is no plain day lies in a range where its bytes sort
// into it, and each text is a day of its own in the totals, in the order of
// the texts. The days of the totals may cross a year.
TEST_F(RuleHistoryTest, DayTextsCompareAsTextsWhetherPlainOrNot) {
  CreateHistory();
  m_db.Execute(
      "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES "
      "('A', '2026-12-30', 1), ('A', '2026-12-31x', 2), ('A', '2027-01-01', 4), "
      "('A', '2027-1-5', 8), ('A', '2027-01-10', 16), ('A', '2027-01-11', 32), "
      "('B', '2026-12-3', 64), ('B', '12026-12-31', 128), ('B', '2027-01-0a', 256)");
  SHistoryQuery query;
  // The second range ends before it begins and must give 0 for each rule; the third is a single
  // day, which shows that both ends are included.
  query.sums = {{"2026-12-31", "2027-01-10"}, {"1", "0"}, {"2027-01-10", "2027-01-10"}};
  query.days = SDayRange{"2026-12-31", "2027-01-10"};
  const std::optional<SRuleHistory> history = ReadRuleHistory(m_strDb, query);
  ASSERT_TRUE(history.has_value());
  std::map<std::string, std::vector<std::int64_t>> mapSums;
  for (const SRuleHits& rule : history->rules) mapSums[rule.rule] = rule.hits;
  // '2027-1-5' sorts after '2027-01-10'; '2027-01-0a' between the ends.
  const std::map<std::string, std::vector<std::int64_t>> mapExpected = {{"A", {22, 0, 16}},
                                                                        {"B", {256, 0, 0}}};
  EXPECT_EQ(mapSums, mapExpected);
  EXPECT_EQ(
      Pairs(history->days),
      (SDays{{"2026-12-31x", 2}, {"2027-01-01", 4}, {"2027-01-0a", 256}, {"2027-01-10", 16}}));
}

// An empty table is still a history that is on: the result has a value, and only its lists are
// empty.
TEST_F(RuleHistoryTest, AnEmptyTableAndAnEmptyQueryReadNothing) {
  CreateHistory();
  const std::optional<SRuleHistory> empty = ReadRuleHistory(m_strDb, SHistoryQuery{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->rules.empty());
  EXPECT_TRUE(empty->days.empty());
  SHistoryQuery query;
  query.sums = {{"2026-12-01", "2026-12-07"}};
  query.days = SDayRange{"2026-12-01", "2026-12-07"};
  query.dailyRules = {"A"};
  const std::optional<SRuleHistory> history = ReadRuleHistory(m_strDb, query);
  ASSERT_TRUE(history.has_value());
  EXPECT_TRUE(history->rules.empty());
  EXPECT_TRUE(history->days.empty());
  // The asked rule keeps its place although it has no rows, so callers can match results to
  // query.dailyRules by index.
  ASSERT_EQ(history->dailyRules.size(), 1u);
  EXPECT_TRUE(history->dailyRules[0].empty());
}

TEST_F(RuleHistoryTest, FailuresComeAsStoreFailures) {
  EXPECT_THROW(ReadRuleHistory((m_folder.Path() / "missing.mdb").string(), SHistoryQuery{}),
               CStoreFailure);
  // A sum beyond the 64-bit range is refused, not wrapped.
  CreateHistory();
  // Without column names the values rely on the shipped order Regel, Day, Hits. The first row
  // already holds the largest 64-bit value, so one more hit overflows the sum.
  m_db.Execute(
      "INSERT INTO HitbookDay VALUES ('A', '2026-12-01', 9223372036854775807), "
      "('A', '2026-12-02', 1)");
  SHistoryQuery query;
  query.sums = {{"2026-12-01", "2026-12-07"}};
  EXPECT_THROW(ReadRuleHistory(m_strDb, query), CStoreFailure);
}

}  // namespace
