#include "store/RuleCounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/FileTestSupport.h"
#include "store/StatisticsDatabase.h"
#include "store/sqlite/HitbookTestSupport.h"
#include "store/sqlite/SqliteDatabase.h"

using namespace zelbrun_test;

namespace {

class RuleCountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strDb = (m_folder.Path() / "statistics.mdb").string();
    { std::ofstream create(m_strDb); }  // an empty file is an empty database
    m_db.Open(m_strDb);
    m_db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  }
  CTempFolder m_folder;
  std::string m_strDb;
  CSqliteDatabase m_db;
};

TEST_F(RuleCountsTest, ReadsEveryRowAsStored) {
  m_db.Execute(
      "INSERT INTO Hitbook VALUES ('Viagra', 5, '27. Sep 2005 20:52:28 '), "
      "('NoCount', NULL, 'x'), ('NoMru', 3, NULL), (NULL, 1, 'y'), "
      "('Whole real', 7.0, 'z'), ('Half', 2.5, 'z'), ('Word', 'many', 'z'), "
      "('Digits', '12', 'z'), ('Blob', X'01', 'z'), ('Huge', 9223372036854775807, 'z'), "
      "(CAST(X'41FF00' AS TEXT), 1, 'w')");
  const std::vector<SRuleCount> vecRows = ReadRuleCounts(m_strDb);
  ASSERT_EQ(vecRows.size(), 11u);
  struct SExpected {
    std::string rule;
    std::optional<std::int64_t> count;
    std::optional<std::string> mru;
  };
  const std::vector<SExpected> vecExpected = {
      {"Viagra", 5, "27. Sep 2005 20:52:28 "},
      {"NoCount", std::nullopt, "x"},
      {"NoMru", 3, std::nullopt},
      {"", 1, "y"},
      {"Whole real", 7, "z"},
      {"Half", std::nullopt, "z"},
      {"Word", std::nullopt, "z"},
      {"Digits", 12, "z"},  // the column's integer affinity stored it as 12
      {"Blob", std::nullopt, "z"},
      {"Huge", INT64_MAX, "z"},
      {std::string("A\xFF\0", 3), 1, "w"},
  };
  for (std::size_t i = 0; i < vecExpected.size(); ++i) {
    EXPECT_EQ(vecRows[i].rule, vecExpected[i].rule) << i;
    EXPECT_EQ(vecRows[i].count, vecExpected[i].count) << i;
    EXPECT_EQ(vecRows[i].mru, vecExpected[i].mru) << i;
  }
}

TEST_F(RuleCountsTest, FailuresNameTheEngineReasonAndCreateNothing) {
  const std::string strMissing = (m_folder.Path() / "missing.mdb").string();
  EXPECT_THROW(ReadRuleCounts(strMissing), CStoreFailure);
  EXPECT_FALSE(std::filesystem::exists(strMissing));
  m_db.Execute("ALTER TABLE Hitbook RENAME COLUMN MRU TO Other");
  try {
    ReadRuleCounts(m_strDb);
    ADD_FAILURE() << "no failure without the column MRU";
  } catch (const CStoreFailure& e) {
    EXPECT_NE(e.m_strReason.find("MRU"), std::string::npos) << e.m_strReason;
  }
}

// An import holds its write transaction open while the report reads: the
// report sees the committed rows, and afterwards holds no lock that would
// keep the import from committing.
TEST_F(RuleCountsTest, ReadsBesideAnOpenImportAndKeepsNoLock) {
  m_db.Execute("INSERT INTO Hitbook VALUES ('Committed', 1, 'x')");
  CSqliteDatabase import;
  import.Open(m_strDb);
  import.Execute("BEGIN IMMEDIATE");
  import.Execute("INSERT INTO Hitbook VALUES ('Uncommitted', 1, 'x')");
  const auto start = std::chrono::steady_clock::now();
  const std::vector<SRuleCount> vecRows = ReadRuleCounts(m_strDb);
  ASSERT_EQ(vecRows.size(), 1u);
  EXPECT_EQ(vecRows[0].rule, "Committed");
  // The commit needs every reader gone; a lock left behind would make it
  // wait for the busy timeout (10 s) and fail.
  import.Execute("COMMIT");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ReadRuleCounts(m_strDb).size(), 2u);
}

TEST_F(RuleCountsTest, LeavesTheFileAsItWas) {
  m_db.Execute("INSERT INTO Hitbook VALUES ('Viagra', 5, 'x')");
  m_db.Close();
  const std::string strBefore = ReadBytes(m_strDb);
  ReadRuleCounts(m_strDb);
  EXPECT_EQ(ReadBytes(m_strDb), strBefore);
  EXPECT_FALSE(std::filesystem::exists(m_strDb + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(m_strDb + "-wal"));
}

// A killed import's journal: the read-only read cannot roll it back and says
// so; the next read-write open (the import's) rolls it back, and the report
// reads the table as it was before the killed import.
TEST_F(RuleCountsTest, JournalOfAKilledImportIsNamed) {
  m_db.Execute("INSERT INTO Hitbook VALUES ('Viagra', 5, 'x'), ('Lottery', 2, 'y')");
  m_db.Close();
  LeaveHotJournal(m_strDb);
  try {
    ReadRuleCounts(m_strDb);
    ADD_FAILURE() << "read beside a journal left behind";
  } catch (const CStoreFailure& e) {
    EXPECT_EQ(e.m_strReason, kJournalLeftReason);
  }
  CSqliteDatabase import;
  import.Open(m_strDb);
  import.Close();
  const std::vector<SRuleCount> vecRows = ReadRuleCounts(m_strDb);
  ASSERT_EQ(vecRows.size(), 2u);
  EXPECT_EQ(vecRows[0].count, 5);
  EXPECT_EQ(vecRows[1].count, 2);
  EXPECT_FALSE(std::filesystem::exists(m_strDb + "-journal"));
}

}  // namespace
