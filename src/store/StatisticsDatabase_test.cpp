/*
 * Checks the statistics database through its engine-neutral interface, against real SQLite files
 * in a temporary folder. The tests also use sqlite3 directly, to create the table that an import
 * needs and to take it away while the database is open. An import runs as BeginImport, CountHit,
 * PrepareCommit, then Commit or RollBack, and IsCommitted is asked about its number afterwards.
 * Server URIs and ANSI paths are tested only in the builds they concern.
 */
#include "store/StatisticsDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/FileTestSupport.h"
#include "store/Engines.h"
#include "store/sqlite/HitbookTestSupport.h"

namespace {

class StatisticsDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.Path().empty());
    m_strPath = (m_temp.Path() / "stats.db").string();
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
  }

  zelbrun_test::CTempFolder m_temp;
  std::string m_strPath;
};

TEST_F(StatisticsDatabaseTest, CommitNumberTellsACommittedImportFromOneRolledBack) {
  CStatisticsDatabase db;
  db.Open(m_strPath);
  std::uint64_t nCommitted = 0;
  {
    auto pCounter = db.BeginImport(CCodePage());
    std::string strRule = "say \"hi\"";
    pCounter->CountHit(strRule, "01.02.2024 10:00:00", 0);
    // CountHit rewrites the caller's string: each quote comes back as the degree sign, bytes C2 B0
    // in UTF-8.
    EXPECT_EQ(strRule, "say \xC2\xB0hi\xC2\xB0");
    // Taken before Commit, because the number has to go into the same transaction as the hit.
    nCommitted = pCounter->PrepareCommit();
    ASSERT_NE(nCommitted, 0u);
    pCounter->Commit();
  }
  EXPECT_TRUE(db.IsCommitted(nCommitted));
  {
    auto pCounter = db.BeginImport(CCodePage());
    std::string strRule = "other";
    pCounter->CountHit(strRule, "01.02.2024 11:00:00", 0);
    const std::uint64_t nDropped = pCounter->PrepareCommit();
    ASSERT_NE(nDropped, 0u);
    // With equal numbers, the dropped import would pass for the committed one.
    EXPECT_NE(nDropped, nCommitted);
    pCounter->RollBack();
    // The number was stamped inside the transaction, so the rollback takes it away too, while the
    // first import's number must survive.
    EXPECT_FALSE(db.IsCommitted(nDropped));
  }
  EXPECT_TRUE(db.IsCommitted(nCommitted));
  // A row reads as Regel|Count|MRU. That "other" is absent shows that its hit was rolled back.
  EXPECT_EQ(zelbrun_test::HitbookRows(m_strPath),
            std::vector<std::string>{"say \xC2\xB0hi\xC2\xB0|1|01.02.2024 10:00:00"});
}

TEST_F(StatisticsDatabaseTest, EngineFailuresCarryTheEngineReason) {
  CStatisticsDatabase db;
  try {
    db.Open((m_temp.Path() / "missing.db").string());
    FAIL() << "a missing file opened";
  } catch (const CStoreFailure& e) {
    EXPECT_FALSE(e.m_strReason.empty());
  }
  EXPECT_FALSE(db.IsOpen());

  db.Open(m_strPath);
  sqlite3* pDb = nullptr;
  ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
  // Dropped over a second connection after Open has succeeded, so the failure has to come from the
  // counting.
  ASSERT_EQ(sqlite3_exec(pDb, "DROP TABLE Hitbook", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(pDb);
  auto pCounter = db.BeginImport(CCodePage());
  std::string strRule = "r";
  try {
    pCounter->CountHit(strRule, "01.02.2024 10:00:00", 0);
    FAIL() << "a hit was counted without a table";
  } catch (const CStoreFailure& e) {
    EXPECT_EQ(e.m_strReason, "no such table: Hitbook");
  }
}

TEST_F(StatisticsDatabaseTest, ImportWithoutAnOpenDatabaseFailsAtItsFirstHit) {
  CStatisticsDatabase db;
  auto pCounter = db.BeginImport(CCodePage());
  // With no engine there is no transaction to number, so the answer is 0 rather than an exception.
  EXPECT_EQ(pCounter->PrepareCommit(), 0u);
  std::string strRule = "r";
  EXPECT_THROW(pCounter->CountHit(strRule, "01.02.2024 10:00:00", 0), CStoreFailure);
  EXPECT_THROW(db.IsCommitted(1), CStoreFailure);
}

}  // namespace

#if !ZELBRUN_POSTGRESQL
namespace {

// A build without the server engine (Windows) fails a server URI at the
// open, with a reason that says so, and opens files as before.
TEST_F(StatisticsDatabaseTest, ServerUriWithoutTheServerEngineFailsWithTheReason) {
  CStatisticsDatabase db;
  // Both spellings of the scheme must be taken for a server; treated as a file path, either would
  // fail with a different reason.
  for (const char* pszUri : {"postgresql://zelbrun@stats.example/statistics", "postgres://h/db"}) {
    try {
      db.Open(pszUri);
      ADD_FAILURE() << pszUri << " opened";
    } catch (const CStoreFailure& e) {
      EXPECT_EQ(e.m_strReason, kNoServerEngineReason);
    }
    EXPECT_FALSE(db.IsOpen());
  }
  // The same object must still open a file after the failed opens.
  db.Open(m_strPath);
  EXPECT_TRUE(db.IsOpen());
}

}  // namespace
#endif

#if defined(_WIN32)
namespace {

// The settings give the path in the ANSI code page; SQLite gets it in UTF-8.
TEST(StatisticsDatabaseWindowsTest, PathInTheAnsiCodePageOpens) {
  zelbrun_test::CTempFolder temp;
  ASSERT_FALSE(temp.Path().empty());
  const std::filesystem::path folder = temp.Path() / L"M\u00E4rz";  // "März"
  std::filesystem::create_directory(folder);
  sqlite3* pDb = nullptr;
  // sqlite3_open wants UTF-8 in plain char, while u8string yields char8_t, hence the cast below.
  const std::u8string strUtf8 = (folder / "stats.db").u8string();
  ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(strUtf8.c_str()), &pDb), SQLITE_OK);
  sqlite3_exec(pDb, "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)", nullptr, nullptr,
               nullptr);
  sqlite3_close(pDb);
  // Under a different code page the byte E4 below could name another folder, so the test stops
  // here.
  ASSERT_EQ(GetACP(), 1252u) << "the test's path is written in code page 1252";
  const std::string strAnsi = temp.Path().string() + "\\M\xE4rz\\stats.db";
  CStatisticsDatabase db;
  db.Open(strAnsi);
  EXPECT_TRUE(db.IsOpen());
  // The folder is there and only the file is missing, so this failure does not come from
  // converting the path.
  EXPECT_THROW(db.Open(temp.Path().string() + "\\M\xE4rz\\missing.db"), CStoreFailure);
}

}  // namespace
#endif
