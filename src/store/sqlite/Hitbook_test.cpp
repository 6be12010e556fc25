#include "store/sqlite/Hitbook.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/RuleTable.h"
#include "store/sqlite/HitbookTestSupport.h"

namespace {

using zelbrun_test::HitbookRows;

namespace fs = std::filesystem;
using Strategy = CHitbook::Strategy;

constexpr const char* kPlainSchema = "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)";
const std::string kDegree = "\xC2\xB0";  // the degree sign in UTF-8

struct Hit {
  std::string strRule;
  std::string strDate;
};

// Runs pSql on the database at strPath through a connection of its own.
void ExecSql(const std::string& strPath, const std::string& strSql) {
  sqlite3* pDb = nullptr;
  ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
  const int rc = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(pDb) << " in " << strSql;
  sqlite3_close(pDb);
}

// Every table of the database with every row (rowid first, values quoted so
// that types show), as another connection sees it.
std::vector<std::string> DumpDatabase(const std::string& strPath) {
  std::vector<std::string> vecLines;
  sqlite3* pDb = nullptr;
  EXPECT_EQ(sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  std::vector<std::string> vecTables;
  sqlite3_stmt* pStatement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(pDb, "SELECT type, name, sql FROM sqlite_master ORDER BY name", -1,
                               &pStatement, nullptr),
            SQLITE_OK);
  while (sqlite3_step(pStatement) == SQLITE_ROW) {
    const std::string strType = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0));
    const std::string strName = reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1));
    const auto* pSql = sqlite3_column_text(pStatement, 2);
    vecLines.push_back(strType + " " + strName + " " +
                       (pSql ? reinterpret_cast<const char*>(pSql) : ""));
    if (strType == "table") vecTables.push_back(strName);
  }
  sqlite3_finalize(pStatement);
  for (const std::string& strTable : vecTables) {
    // A table without rowid lists its rows in the order of its primary key.
    const std::string strSql = "SELECT rowid, * FROM \"" + strTable + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr) != SQLITE_OK) {
      EXPECT_EQ(sqlite3_prepare_v2(pDb, ("SELECT * FROM \"" + strTable + "\"").c_str(), -1,
                                   &pStatement, nullptr),
                SQLITE_OK);
    }
    while (sqlite3_step(pStatement) == SQLITE_ROW) {
      std::string strLine = strTable;
      for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
        strLine += '|';
        switch (sqlite3_column_type(pStatement, i)) {
          case SQLITE_NULL:
            strLine += "NULL";
            break;
          case SQLITE_INTEGER:
            strLine += std::to_string(sqlite3_column_int64(pStatement, i));
            break;
          case SQLITE_FLOAT:
            strLine += "real:" + std::to_string(sqlite3_column_double(pStatement, i));
            break;
          default: {
            const char* pKind = sqlite3_column_type(pStatement, i) == SQLITE_BLOB ? "x'" : "'";
            const auto* pData = static_cast<const char*>(sqlite3_column_blob(pStatement, i));
            strLine += pKind + std::string(pData ? pData : "", sqlite3_column_bytes(pStatement, i));
            strLine += "'";
          }
        }
      }
      vecLines.push_back(strLine);
    }
    sqlite3_finalize(pStatement);
  }
  sqlite3_close(pDb);
  return vecLines;
}

// True when another connection can take the write lock without waiting.
bool CanWriteNow(const std::string& strPath) {
  sqlite3* pDb = nullptr;
  EXPECT_EQ(sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  const bool bFree = sqlite3_exec(pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(pDb);
  return bFree;
}

class CTempFolder {
 public:
  CTempFolder() {
    std::string strTemplate = (fs::temp_directory_path() / "zelbrun-hitbook-XXXXXX").string();
    if (mkdtemp(strTemplate.data())) m_strPath = strTemplate;
  }
  ~CTempFolder() {
    std::error_code error;
    if (!m_strPath.empty()) fs::remove_all(m_strPath, error);
  }
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// Counts hits into the database at strPath as one import and commits.
// Returns whether the import used the cache.
bool Import(const std::string& strPath, const std::vector<Hit>& vecHits, Strategy strategy,
            CCodePage codePage = CCodePage(CCodePage::Kind::Utf8)) {
  CSqliteDatabase db;
  db.Open(strPath);
  CHitbook hitbook(db, codePage, strategy);
  for (const Hit& hit : vecHits) {
    std::string strRule = hit.strRule;
    hitbook.CountHit(strRule, hit.strDate, 0);
  }
  const bool bCache = hitbook.UsesCache();
  hitbook.Commit();
  return bCache;
}

// The behaviour tests run through both ways of counting.
class HitbookTest : public ::testing::TestWithParam<Strategy> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    m_strPath = m_folder.Path() + "/stats.db";
    ExecSql(m_strPath, kPlainSchema);
  }

  // Imports into the plain table, checking that the intended way was taken.
  void ImportPlain(const std::vector<Hit>& vecHits) {
    const bool bCache = Import(m_strPath, vecHits, GetParam());
    EXPECT_EQ(bCache, GetParam() == Strategy::Auto && !vecHits.empty());
  }

  CTempFolder m_folder;
  std::string m_strPath;
};

// The commit number tells a later run whether an import was committed: it
// rises with each committed import and a rollback takes it back.
TEST_P(HitbookTest, CommitNumberIsPartOfTheImportsTransaction) {
  ExecSql(m_strPath, "PRAGMA user_version = 41");
  CSqliteDatabase db;
  db.Open(m_strPath);
  EXPECT_EQ(LastCommitNumber(db), 41);
  {
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    EXPECT_EQ(hitbook.PrepareCommit(), 0);  // nothing counted: nothing stamped
    std::string strRule = "rolled back";
    hitbook.CountHit(strRule, "d1", 0);
    EXPECT_EQ(hitbook.PrepareCommit(), 42);
    hitbook.RollBack();
  }
  EXPECT_EQ(LastCommitNumber(db), 41);
  EXPECT_TRUE(HitbookRows(m_strPath).empty());
  {
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    std::string strRule = "kept";
    hitbook.CountHit(strRule, "d2", 0);
    EXPECT_EQ(hitbook.PrepareCommit(), 42);
    EXPECT_EQ(HitbookRows(m_strPath), std::vector<std::string>{});  // not yet committed
    hitbook.Commit();
  }
  EXPECT_EQ(LastCommitNumber(db), 42);
  EXPECT_EQ(HitbookRows(m_strPath), std::vector<std::string>{"kept|1|d2"});
  // A number that would overflow, or one that another tool left below 1,
  // starts again at 1.
  for (const char* pszLast : {"2147483647", "-5"}) {
    ExecSql(m_strPath, std::string("PRAGMA user_version = ") + pszLast);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    std::string strRule = "kept";
    hitbook.CountHit(strRule, "d3", 0);
    EXPECT_EQ(hitbook.PrepareCommit(), 1) << pszLast;
    hitbook.Commit();
  }
}

TEST_P(HitbookTest, CountsHitByHit) {
  struct Case {
    const char* pName;
    std::string strRows;  // inserted before the import
    std::vector<Hit> vecHits;
    std::vector<std::string> vecExpected;
  };
  const Case cases[] = {
      {"first hit inserts",
       "",
       {{"abc", "15 Dec 2026  10:00:00"}},
       {"abc|1|15 Dec 2026  10:00:00"}},
      {"later hits count and take the last date, also an older one",
       "INSERT INTO Hitbook VALUES ('abc', 5, '15 Dec 2026  10:00:00')",
       {{"abc", "16 Dec 2026  10:00:00"}, {"abc", "01 Jan 2020  00:00:00"}},
       {"abc|7|01 Jan 2020  00:00:00"}},
      {"a new rule counted again in the same import",
       "",
       {{"r", "d1"}, {"r", "d2"}, {"r", "d3"}},
       {"r|3|d3"}},
      {"new rules are appended in the order first seen",
       "INSERT INTO Hitbook VALUES ('old', 1, 'd0')",
       {{"b", "d1"}, {"a", "d2"}, {"old", "d3"}, {"b", "d4"}, {"c", "d5"}},
       {"old|2|d3", "b|2|d4", "a|1|d2", "c|1|d5"}},
      {"only the first of two matching rows is counted",
       "INSERT INTO Hitbook VALUES ('dup', 1, 'a'), ('other', 3, 'b'), ('dup', 7, 'c')",
       {{"dup", "d1"}, {"dup", "d2"}},
       {"dup|3|d2", "other|3|b", "dup|7|c"}},
      {"Count goes past 32 bits",
       "INSERT INTO Hitbook VALUES ('big', 2147483647, 'd0')",
       {{"big", "d1"}},
       {"big|2147483648|d1"}},
      {"an empty Count becomes 1",
       "INSERT INTO Hitbook VALUES ('nul', NULL, 'd0')",
       {{"nul", "d1"}},
       {"nul|1|d1"}},
      {"an empty MRU is filled",
       "INSERT INTO Hitbook VALUES ('m', 4, NULL)",
       {{"m", "d1"}},
       {"m|5|d1"}},
      {"rows are matched by exact text",
       "INSERT INTO Hitbook VALUES ('Abc', 1, 'd0'), ('abc ', 1, 'd0'), (NULL, 1, 'd0')",
       {{"abc", "d1"}},
       {"Abc|1|d0", "abc |1|d0", "NULL|1|d0", "abc|1|d1"}},
      {"a date text with quotes is stored unchanged",
       "INSERT INTO Hitbook VALUES ('q', 1, 'd0')",
       {{"q", "it's \"now\""}, {"q2", "'then'"}},
       {"q|2|it's \"now\"", "q2|1|'then'"}},
      {"date texts of any length",
       "INSERT INTO Hitbook VALUES ('a', 1, 'd0'), ('b', 1, 'd0'), ('c', 1, 'd0'), ('e', 1, 'd0')",
       {{"a", std::string(29, '1')},
        {"b", std::string(40, '2')},
        {"c", std::string(41, '3')},
        {"n", std::string(300, '4')},
        {"e", std::string(41, '5')},
        {"e", "short again"},
        {"a", ""}},
       {"a|3|", "b|2|" + std::string(40, '2'), "c|2|" + std::string(41, '3'), "e|3|short again",
        "n|1|" + std::string(300, '4')}},
      {"rule texts of any length",
       "INSERT INTO Hitbook VALUES ('" + std::string(48, 'k') + "', 1, 'd0'), ('" +
           std::string(49, 'k') + "', 1, 'd0'), ('" + std::string(300, 'k') + "', 1, 'd0')",
       {{std::string(49, 'k'), "d1"},
        {std::string(47, 'k'), "d2"},
        {std::string(300, 'k'), "d3"},
        {std::string(301, 'k'), "d4"},
        {std::string(48, 'k'), "d5"},
        {std::string(301, 'k'), "d6"}},
       {std::string(48, 'k') + "|2|d5", std::string(49, 'k') + "|2|d1",
        std::string(300, 'k') + "|2|d3", std::string(47, 'k') + "|1|d2",
        std::string(301, 'k') + "|2|d6"}},
      {"no hits leave the table alone",
       "INSERT INTO Hitbook VALUES ('x', 1, 'd0')",
       {},
       {"x|1|d0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    ExecSql(m_strPath, "DELETE FROM Hitbook");
    if (!c.strRows.empty()) ExecSql(m_strPath, c.strRows);
    ImportPlain(c.vecHits);
    EXPECT_EQ(HitbookRows(m_strPath), c.vecExpected);
  }
}

TEST_P(HitbookTest, QuotesShareOneRowAndTheCallerSeesTheNormalisedText) {
  struct Case {
    CCodePage::Kind kind;
    std::string strDegree;
  };
  // The degree sign is C2 B0 in UTF-8 and the byte B0 in other code pages.
  const Case cases[] = {{CCodePage::Kind::Utf8, "\xC2\xB0"}, {CCodePage::Kind::SingleByte, "\xB0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    ExecSql(m_strPath, "DELETE FROM Hitbook");
    const std::string strExpected = "a" + c.strDegree + "b" + c.strDegree + "c";
    const std::string rules[] = {
        "a\"b'c", "a'b\"c", "a\"b\"c", "a'b'c", "a" + c.strDegree + "b'c", strExpected};
    CSqliteDatabase db;
    db.Open(m_strPath);
    CHitbook hitbook(db, CCodePage(c.kind), GetParam());
    int nHit = 0;
    for (const std::string& strIn : rules) {
      std::string strRule = strIn;
      hitbook.CountHit(strRule, "d" + std::to_string(++nHit), 0);
      EXPECT_EQ(strRule, strExpected) << strIn;
    }
    hitbook.Commit();
    EXPECT_EQ(HitbookRows(m_strPath), std::vector<std::string>{strExpected + "|6|d6"});
  }
}

TEST_P(HitbookTest, RuleTextNeverBecomesSql) {
  ExecSql(m_strPath,
          "INSERT INTO Hitbook VALUES ('first', 1, 'd0'), ('7', 7, 'd0'), ('Regel', 2, 'd0')");
  {
    // Pasted between double quotes, "Regel" names the column and so matched
    // every row: the old lookup counted the rule on the first row.
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_strPath.c_str(), &pDb), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(pDb, "Select Count, Regel, MRU FROM Hitbook where Regel=\"Regel\"",
                                 -1, &pStatement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(pStatement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1)), "first");
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
  }
  ImportPlain({{"Regel", "d1"}, {"Count", "d2"}, {"x\" OR \"\"=\"", "d3"}, {"*", "d4"}});
  EXPECT_EQ(HitbookRows(m_strPath),
            (std::vector<std::string>{
                "first|1|d0", "7|7|d0", "Regel|3|d1", "Count|1|d2",
                "x" + kDegree + " OR " + kDegree + kDegree + "=" + kDegree + "|1|d3", "*|1|d4"}));
}

TEST_P(HitbookTest, MissingTableOrColumnFailsAtTheFirstHitOnly) {
  const char* const schemas[] = {
      "CREATE TABLE Other (Regel TEXT, Count INTEGER, MRU TEXT); INSERT INTO Other VALUES "
      "('a', 1, 'd')",
      "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER); INSERT INTO Hitbook VALUES ('a', 1)",
      "CREATE TABLE Hitbook (Regel TEXT, MRU TEXT); INSERT INTO Hitbook VALUES ('a', 'd')",
      "CREATE TABLE Hitbook (Rule TEXT, Count INTEGER, MRU TEXT); INSERT INTO Hitbook VALUES "
      "('a', 1, 'd')",
      "CREATE VIEW Hitbook AS SELECT 'a' AS Regel, 1 AS Count, 'd' AS MRU",
  };
  for (const char* pSchema : schemas) {
    SCOPED_TRACE(pSchema);
    fs::remove(m_strPath);
    ExecSql(m_strPath, pSchema);
    const std::vector<std::string> vecBefore = DumpDatabase(m_strPath);

    CSqliteDatabase db;
    db.Open(m_strPath);
    {
      CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
      hitbook.Commit();  // an import without hits touches nothing
    }
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    std::string strRule = "a";
    EXPECT_THROW(hitbook.CountHit(strRule, "d1", 0), CSqliteException);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_TRUE(CanWriteNow(m_strPath));
    EXPECT_EQ(DumpDatabase(m_strPath), vecBefore);
  }
}

// A failing import, wherever it fails, leaves every table as it was and no
// lock behind.
TEST_P(HitbookTest, FailedImportLeavesTheTableAsBefore) {
  const char* const rows =
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('a', 1, 'd0'), ('b', 2, 'd0'), ('c', 1, "
      "'d0');";
  struct Case {
    const char* pName;
    std::string strSchema;
    std::vector<Hit> vecHits;
  };
  const Case cases[] = {
      {"another column refuses to be empty (a new rule after counted ones)",
       "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, Owner TEXT NOT NULL); "
       "INSERT INTO Hitbook VALUES ('a', 1, 'd0', 'me'), ('b', 2, 'd0', 'me');",
       {{"a", "d1"}, {"b", "d2"}, {"new", "d3"}, {"a", "d4"}}},
      {"a trigger refuses an update",
       std::string(kPlainSchema) + ";" + rows +
           "CREATE TRIGGER NoC BEFORE UPDATE ON Hitbook WHEN new.Regel = 'c' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
       {{"a", "d1"}, {"new", "d2"}, {"c", "d3"}, {"b", "d4"}}},
      {"a CHECK constraint refuses a count",
       "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER CHECK (Count < 3), MRU TEXT);" +
           std::string(rows),
       {{"a", "d1"}, {"new", "d2"}, {"b", "d3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pName);
    fs::remove(m_strPath);
    ExecSql(m_strPath, c.strSchema);
    const std::vector<std::string> vecBefore = DumpDatabase(m_strPath);

    CSqliteDatabase db;
    db.Open(m_strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    bool bFailed = false;
    try {
      for (const Hit& hit : c.vecHits) {
        std::string strRule = hit.strRule;
        hitbook.CountHit(strRule, hit.strDate, 0);
      }
      hitbook.Commit();
    } catch (const CSqliteException& e) {
      bFailed = true;
      EXPECT_EQ(e.m_nEngineCode & 0xFF, SQLITE_CONSTRAINT) << e.what();
    }
    EXPECT_TRUE(bFailed);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_TRUE(CanWriteNow(m_strPath));
    EXPECT_EQ(DumpDatabase(m_strPath), vecBefore);
    // The hitbook and the connection go on working: the next hit is a new
    // import of its own.
    std::string strRule = "a";
    hitbook.CountHit(strRule, "d9", 0);
    hitbook.Commit();
    EXPECT_EQ(HitbookRows(m_strPath).at(0), "a|2|d9");
  }
}

TEST_P(HitbookTest, ReadOnlyFileFailsAndStaysAsBefore) {
  ExecSql(m_strPath, "INSERT INTO Hitbook VALUES ('a', 1, 'd0')");
  fs::permissions(m_strPath,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder is open to all, so that the file's own mode is what stops writes.
  fs::permissions(m_folder.Path(), fs::perms::all);
  const std::vector<std::string> vecBefore = DumpDatabase(m_strPath);
  // File permissions do not bind root, so the import runs in a child process
  // as the user "nobody" when the tests run as root. Exit code 0: the hits
  // failed with SQLITE_READONLY and no transaction was left open.
  auto countHits = [this] {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(3);
    CSqliteDatabase db;
    db.Open(m_strPath);  // the engine falls back to reading only
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    try {
      for (const char* pRule : {"a", "new"}) {
        std::string strRule = pRule;
        hitbook.CountHit(strRule, "d1", 0);
      }
      hitbook.Commit();
      std::cerr << "a read-only file took the hits\n";
      std::_Exit(1);
    } catch (const CSqliteException& e) {
      if ((e.m_nEngineCode & 0xFF) != SQLITE_READONLY) {
        std::cerr << e.what() << "\n";
        std::_Exit(2);
      }
    }
    std::_Exit(db.InTransaction() ? 4 : 0);
  };
  EXPECT_EXIT(countHits(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpDatabase(m_strPath), vecBefore);
}

TEST_P(HitbookTest, UncommittedHitsAreRolledBack) {
  ExecSql(m_strPath, "INSERT INTO Hitbook VALUES ('a', 1, 'd0')");
  const std::vector<std::string> vecBefore = HitbookRows(m_strPath);
  const Hit hits[] = {{"a", "d1"}, {"b", "d2"}};
  // Ended by the destructor, by closing the database first, and by a
  // database that is closed and opened again under the hitbook.
  for (int nEnd = 0; nEnd < 3; ++nEnd) {
    SCOPED_TRACE(nEnd);
    CSqliteDatabase db;
    db.Open(m_strPath);
    {
      CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
      for (const Hit& hit : hits) {
        std::string strRule = hit.strRule;
        hitbook.CountHit(strRule, hit.strDate, 0);
      }
      EXPECT_FALSE(CanWriteNow(m_strPath));
      if (nEnd >= 1) db.Close();
      if (nEnd == 2) db.Open(m_strPath);
    }
    EXPECT_TRUE(CanWriteNow(m_strPath));
    EXPECT_EQ(HitbookRows(m_strPath), vecBefore);
  }
}

TEST_P(HitbookTest, OneHitbookServesImportAfterImport) {
  CSqliteDatabase db;
  db.Open(m_strPath);
  CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
  std::string strRule = "a";
  hitbook.CountHit(strRule, "d1", 0);
  hitbook.Commit();
  EXPECT_FALSE(db.InTransaction());
  hitbook.Commit();  // nothing counted since: nothing to do
  // Another program changes the table between the imports.
  ExecSql(m_strPath, "UPDATE Hitbook SET Count = 10; INSERT INTO Hitbook VALUES ('b', 5, 'd0')");
  for (const char* pRule : {"b", "a", "c"}) {
    strRule = pRule;
    hitbook.CountHit(strRule, "d2", 0);
  }
  hitbook.Commit();
  EXPECT_EQ(HitbookRows(m_strPath), (std::vector<std::string>{"a|11|d2", "b|6|d2", "c|1|d2"}));
}

// Another program reading or writing the database at the same time only
// delays the import.
TEST_P(HitbookTest, WaitsForOtherConnections) {
  ExecSql(m_strPath, "INSERT INTO Hitbook VALUES ('a', 1, 'd0')");
  // The other connection reads while the import commits, or writes while the
  // import begins.
  for (const bool bOtherWrites : {false, true}) {
    SCOPED_TRACE(bOtherWrites ? "writer" : "reader");
    CSqliteDatabase db;
    db.Open(m_strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), GetParam());
    std::string strRule = "a";
    if (!bOtherWrites) hitbook.CountHit(strRule, "d1", 0);

    std::atomic<bool> bHolding = false;
    std::atomic<bool> bReleased = false;
    std::thread other([&] {
      sqlite3* pDb = nullptr;
      sqlite3_open_v2(m_strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(pDb, bOtherWrites ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_exec(pDb, "SELECT count(*) FROM Hitbook", nullptr, nullptr, nullptr);
      bHolding = true;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      bReleased = true;
      sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(pDb);
    });
    while (!bHolding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
      if (bOtherWrites) hitbook.CountHit(strRule, "d1", 0);
      hitbook.Commit();
    } catch (const CSqliteException& e) {
      ADD_FAILURE() << e.what();
    }
    // The import could only finish once the other connection let go.
    EXPECT_TRUE(bReleased);
    other.join();
  }
  EXPECT_EQ(HitbookRows(m_strPath), std::vector<std::string>{"a|3|d1"});
}

INSTANTIATE_TEST_SUITE_P(BothWays, HitbookTest, ::testing::Values(Strategy::Auto, Strategy::PerHit),
                         [](const ::testing::TestParamInfo<Strategy>& info) {
                           return info.param == Strategy::Auto ? "Auto" : "PerHit";
                         });

// One import that may fail: whether it used the cache, and the engine's
// failure (empty when it committed).
struct SOutcome {
  bool bCache = false;
  CHitbook::EGrouping grouping = CHitbook::EGrouping::None;
  std::string strFailure;
};

// Counts each hit nTimes: by one CountHits call each with bAtOnce, else by
// as many CountHit calls.
SOutcome TryImport(const std::string& strPath, const std::vector<Hit>& vecHits, Strategy strategy,
                   int nTimes = 1, bool bAtOnce = false) {
  SOutcome outcome;
  try {
    CSqliteDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), strategy);
    EXPECT_EQ(hitbook.Grouping(), CHitbook::EGrouping::None);  // nothing known before a hit
    for (const Hit& hit : vecHits) {
      std::string strRule = hit.strRule;
      if (bAtOnce) {
        hitbook.CountHits(strRule, nTimes, hit.strDate, 0);
      } else {
        for (int i = 0; i < nTimes; ++i) {
          strRule = hit.strRule;
          hitbook.CountHit(strRule, hit.strDate, 0);
        }
      }
    }
    outcome.bCache = hitbook.UsesCache();
    outcome.grouping = hitbook.Grouping();
    hitbook.Commit();
  } catch (const CSqliteException& e) {
    outcome.strFailure = std::to_string(e.m_nEngineCode & 0xFF);
  }
  return outcome;
}

// The cache must give exactly what hit-by-hit statements give, for every
// table definition that the engine allows: the same row takes each hit, texts
// compare as the engine compares them for Regel, and the same values and
// types are stored.
TEST(HitbookCache, GivesWhatHitByHitStatementsGive) {
  // Which rows a table starts with: any (duplicates, NULL, numbers, blobs) or
  // ones that a unique key on Regel, also without regard to case, admits.
  enum class Rows { Any, Unique };
  struct Schema {
    std::string strSql;
    Rows rows;
    bool bCache;  // whether the cache is taken for this table
  };
  const Schema schemas[] = {
      {kPlainSchema, Rows::Any, true},
      // Layout, letter case, quotes, column order, declared types, collations,
      // defaults, constraints, other columns and indexes.
      {"CREATE TABLE Hitbook (\n  Regel TEXT,\n  Count INTEGER,\n  MRU TEXT\n)", Rows::Any, true},
      {"create table hitbook(regel text,count long,mru text)", Rows::Any, true},
      {"CREATE TABLE Hitbook ([Regel] TEXT, \"Count\" INTEGER, `MRU` TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (MRU TEXT, Extra BLOB, Count INTEGER, Regel Text)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT, Count TEXT, MRU NUMERIC)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT, Count REAL, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT)", Rows::Any,
       true},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE rtrim, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel, Count, MRU)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel BLOB, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel VARCHAR(255), Count LONG, MRU VARCHAR(255))", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TE XT, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel INTEGER, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel NUMERIC, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel REAL, Count INTEGER, MRU TEXT)", Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT NOT NULL DEFAULT '', Count INTEGER NOT NULL DEFAULT 0, "
       "MRU TEXT NOT NULL DEFAULT '')",
       Rows::Unique, true},
      {"CREATE TABLE Hitbook (MRU TEXT, Extra TEXT DEFAULT 'x', Count INTEGER, Regel TEXT)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Id INTEGER PRIMARY KEY AUTOINCREMENT, Regel TEXT, Count INTEGER, "
       "MRU TEXT)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (rowid TEXT DEFAULT 'mine', Regel TEXT, Count INTEGER, MRU TEXT)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE INDEX ByRegel ON Hitbook (Regel)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT, Extra INTEGER "
       "DEFAULT 5); CREATE INDEX ByRegel ON Hitbook (Regel DESC, Extra)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); "
       "CREATE INDEX ByRegel ON Hitbook (Regel COLLATE BINARY)",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE INDEX Named ON Hitbook (Regel) WHERE Regel IS NOT NULL",
       Rows::Any, true},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, Extra TEXT UNIQUE)", Rows::Any,
       true},
      {"CREATE TABLE Hitbook (Regel TEXT UNIQUE, Count INTEGER, MRU TEXT)", Rows::Unique, true},
      {"CREATE TABLE Hitbook (Regel VARCHAR(255) COLLATE NOCASE, Count LONG, MRU TEXT, "
       "PRIMARY KEY (Regel))",
       Rows::Unique, true},
      // A unique key that compares otherwise than the lookup: a text new to the
      // lookup may collide with a row (both ways fail, leaving the table alone).
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE UNIQUE INDEX ByRegel ON Hitbook (Regel COLLATE NOCASE)",
       Rows::Unique, true},
      {"CREATE TABLE Hitbook (Regel TEXT PRIMARY KEY, Count INTEGER, MRU TEXT) WITHOUT ROWID",
       Rows::Unique, true},
      {"CREATE TABLE Hitbook (Extra TEXT DEFAULT 'x', Regel TEXT COLLATE NOCASE, Count INTEGER, "
       "MRU TEXT, PRIMARY KEY (Extra, Regel DESC)) WITHOUT ROWID",
       Rows::Unique, true},
      // Texts are compared after conversion to UTF-16, where bytes that are
      // not UTF-8 may become one character.
      {"PRAGMA encoding = 'UTF-16le'; " + std::string(kPlainSchema), Rows::Any, true},
      {"PRAGMA encoding = 'UTF-16be'; CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count "
       "INTEGER, MRU TEXT)",
       Rows::Any, true},
      // What acts on each single write keeps the hit-by-hit statements.
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE TRIGGER Shadow AFTER INSERT ON Hitbook WHEN new.Regel NOT LIKE 'copy:%' BEGIN "
       "INSERT INTO Hitbook VALUES ('copy:' || new.Regel, 100, 'trigger'); END",
       Rows::Any, false},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE TRIGGER Stamp AFTER UPDATE OF MRU ON Hitbook BEGIN "
       "UPDATE Hitbook SET Count = Count + 1000 WHERE rowid = new.rowid; END",
       Rows::Any, false},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE TRIGGER Retire AFTER UPDATE ON Hitbook WHEN new.Count % 3 = 0 BEGIN "
       "DELETE FROM Hitbook WHERE rowid = new.rowid; END; "
       "CREATE TRIGGER Rename AFTER INSERT ON Hitbook WHEN new.Regel = 'x' BEGIN "
       "UPDATE Hitbook SET Regel = 'ab' WHERE rowid = new.rowid; END",
       Rows::Any, false},
      // Without rowid, a lookup that scans the primary key: rows found
      // through a copy kept in the key's order, also through the writes of
      // the table's own triggers and REPLACE conflicts.
      {"CREATE TABLE Hitbook (Extra TEXT DEFAULT 'x', Regel TEXT COLLATE NOCASE, Count INTEGER, "
       "MRU TEXT, PRIMARY KEY (Extra, Regel DESC)) WITHOUT ROWID; "
       "CREATE TRIGGER Shadow AFTER INSERT ON Hitbook WHEN new.Regel NOT LIKE 'copy:%' BEGIN "
       "INSERT INTO Hitbook VALUES ('copy', 'copy:' || new.Regel, 100, 'trigger'); END",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Extra INTEGER DEFAULT 7, Regel TEXT, Count INTEGER, MRU TEXT, "
       "PRIMARY KEY (Extra DESC, Regel)) WITHOUT ROWID; "
       "CREATE TRIGGER Retire AFTER UPDATE ON Hitbook WHEN new.Count % 3 = 0 BEGIN "
       "DELETE FROM Hitbook WHERE Extra = new.Extra AND Regel = new.Regel; END; "
       "CREATE TRIGGER Rename AFTER INSERT ON Hitbook WHEN new.Regel = 'x' BEGIN "
       "UPDATE Hitbook SET Regel = 'ab', Extra = 9 WHERE Regel = 'x'; END",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Extra TEXT COLLATE NOCASE DEFAULT 'x', Regel TEXT, Count INTEGER, "
       "MRU TEXT, PRIMARY KEY (Extra, Regel)) WITHOUT ROWID; "
       "CREATE TRIGGER Seen AFTER UPDATE ON Hitbook BEGIN SELECT 1; END; "
       "INSERT INTO Hitbook VALUES ('B', 'abc', 50, 'dB'), ('a', 'abc', 60, 'da')",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Extra TEXT DEFAULT 'x', Regel TEXT, Count INTEGER, MRU TEXT, "
       "PRIMARY KEY (Extra, Regel), UNIQUE (Regel COLLATE NOCASE) ON CONFLICT REPLACE) "
       "WITHOUT ROWID",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, CHECK (Count <> 1000))",
       Rows::Any, false},
      // A REPLACE deletes rows without a trigger firing.
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, "
       "UNIQUE (Regel COLLATE NOCASE) ON CONFLICT REPLACE)",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Regel TEXT UNIQUE ON CONFLICT IGNORE, Count INTEGER, MRU TEXT)",
       Rows::Unique, false},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); "
       "CREATE UNIQUE INDEX ByRow ON Hitbook (Regel, Count, MRU)",
       Rows::Any, false},
      {"CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, Twice INTEGER AS (Count * 2))",
       Rows::Any, false},
      // The lookup's order among equal rows follows Count or MRU, which each
      // hit changes.
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); "
       "CREATE INDEX ByRegel ON Hitbook (Regel, Count DESC)",
       Rows::Any, false},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT, Extra BLOB); "
       "CREATE INDEX Covering ON Hitbook (MRU, Count, Regel)",
       Rows::Any, false},
      {"CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT, "
       "PRIMARY KEY (Regel, Count)) WITHOUT ROWID",
       Rows::Unique, false},
  };
  // Texts that one collation or affinity or another counts as equal: letter
  // case, trailing blanks, numbers written as text, the degree sign.
  const std::string kAnyRows =
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES "
      "('abc', 1, 'd0'), ('ABC', 2, 'd0'), ('abc  ', 3, 'd0'), ('abc', 4, 'd0'), "
      "(NULL, 5, 'd0'), (12, 6, 'd0'), (X'6162', 7, 'd0'), ('12', 8, 'd0'), (' 13', 9, 'd0'), "
      "('\xC3\xA4', 10, 'd0'), ('\xC3\x84', 11, 'd0'), ('nul', NULL, 'd0'), "
      "('big', 2147483647, 'd0'), (CAST(X'610062' AS TEXT), 12, 'd0'), ('real', 2.5, 'd0'), "
      "('txt', 'many', 'd0'), ('same', 1, 'd5'), ('1e1', 13, 'd0'), ('010', 14, 'd0'), "
      "('10.0', 15, 'd0'), ('a" +
      kDegree + "b', 16, 'd0'), ('A" + kDegree +
      "B ', 17, 'd0'), "
      "('huge', 9007199254740993, 'd0'), "
      "('Long Rule Text Of More Than Forty-Eight Bytes, Kept Apart', 18, 'd0')";
  const std::string kUniqueRows =
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES "
      "('abc', 1, 'd0'), ('12', 8, 'd0'), (' 13', 9, 'd0'), ('\xC3\xA4', 10, 'd0'), "
      "('big', 2147483647, 'd0'), ('txt', 'many', 'd0'), ('same', 1, 'd5'), ('1e1', 13, 'd0'), "
      "('010', 14, 'd0'), ('a" +
      kDegree +
      "b', 16, 'd0'), ('huge', 9007199254740993, 'd0'), "
      "('Long Rule Text Of More Than Forty-Eight Bytes, Kept Apart', 18, 'd0')";
  const std::vector<Hit> hits = {
      {"abc", "d1"},
      {"ABC", "d2"},
      {"abc ", "d3"},
      {"12", "d4"},
      {"ab", "d5"},
      {"13", "d6"},
      {"\xC3\x84", "d7"},
      {"new", "d8"},
      {"NEW", "d9"},
      {"new  ", "d10"},
      {"nul", "d11"},
      {"big", "d12"},
      {"big", "d13"},
      {"copy:new", "d14"},
      {"12 ", "d15"},
      {"real", "d16"},
      {"txt", "d17"},
      {"same", "d5"},
      {"10", "d18"},
      {"1e1", "d19"},
      {"10.0", "d39"},
      {"010", "d40"},
      {"0010", "d41"},
      {"7.50", "d42"},
      {"7.5", "d43"},
      {"a'b", "d44"},
      {"A\"B", "d45"},
      {"A'B ", "d46"},
      {"huge", "d47"},
      {"abc", "d20"},
      {"new", "d21"},
      {"Abc", "d22"},
      {"x", "d23"},
      {std::string("a\0b", 3), "d24"},
      {std::string("a\0c", 3), "d25"},
      {std::string("A\0b", 3), "d26"},
      {std::string("a\0b ", 4), "d27"},
      {std::string("n\0w", 3), "d28"},
      {std::string("n\0W", 3), "d29"},
      {"x\xB0", "d32"},
      {"x\xB1", "d33"},
      {"x\xB0", "d34"},
      {"x" + kDegree, "d49"},  // one character with x\xB0 in UTF-16
      {"long rule text of more than forty-eight bytes, kept apart", "d35"},
      {"Long Rule Text Of More Than Forty-Eight Bytes, Kept Apart  ", "d36"},
      {"A New Long Rule Text Of More Than Forty-Eight Bytes", "d37"},
      {"a new long rule text of more than forty-eight bytes  ", "d38"},
      {"copy:abc", "d30"},
      {"huge", "d48"},
      {"ab", "d31"}};

  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const Schema& schema : schemas) {
    SCOPED_TRACE(schema.strSql);
    std::vector<std::string> vecResults[2];
    std::string strFailures[2];
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      const int nWay = strategy == Strategy::Auto ? 0 : 1;
      const std::string strPath = folder.Path() + (nWay == 0 ? "/auto.db" : "/perhit.db");
      fs::remove(strPath);
      ExecSql(strPath, schema.strSql + ";" + (schema.rows == Rows::Any ? kAnyRows : kUniqueRows));
      // Two imports: the second one meets the rows that the first inserted.
      const SOutcome first = TryImport(strPath, hits, strategy);
      const SOutcome second = TryImport(strPath, hits, strategy);
      if (first.strFailure.empty()) {
        EXPECT_EQ(first.bCache, nWay == 0 && schema.bCache);
      }
      strFailures[nWay] = first.strFailure + "/" + second.strFailure;
      vecResults[nWay] = DumpDatabase(strPath);
    }
    EXPECT_EQ(strFailures[0], strFailures[1]);
    EXPECT_EQ(vecResults[0], vecResults[1]);

    // Hits counted three at a time give what three single hits give. The
    // plain table lets the import group hits; one whose texts compare
    // without regard to case must not (its rows are no matter of bytes).
    std::vector<std::string> vecAtOnce[2];
    std::string strAtOnceFailures[2];
    for (const bool bAtOnce : {true, false}) {
      const std::string strPath = folder.Path() + (bAtOnce ? "/atonce.db" : "/single.db");
      fs::remove(strPath);
      ExecSql(strPath, schema.strSql + ";" + (schema.rows == Rows::Any ? kAnyRows : kUniqueRows));
      const SOutcome outcome =
          TryImport(strPath, hits, bAtOnce ? Strategy::Auto : Strategy::PerHit, 3, bAtOnce);
      strAtOnceFailures[bAtOnce ? 0 : 1] = outcome.strFailure;
      if (bAtOnce && outcome.strFailure.empty() && schema.strSql == kPlainSchema) {
        EXPECT_EQ(outcome.grouping, CHitbook::EGrouping::ByRule);
      }
      if (bAtOnce && schema.strSql.find("NOCASE") != std::string::npos) {
        EXPECT_EQ(outcome.grouping, CHitbook::EGrouping::None);
      }
      vecAtOnce[bAtOnce ? 0 : 1] = DumpDatabase(strPath);
    }
    EXPECT_EQ(strAtOnceFailures[0], strAtOnceFailures[1]);
    EXPECT_EQ(vecAtOnce[0], vecAtOnce[1]);
  }
}

// Tables of many rules: the cache against hit-by-hit statements on a larger
// import with rules old and new, counted many times each.
TEST(HitbookCache, GivesWhatHitByHitStatementsGiveOnManyRules) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::vector<Hit> vecHits;
  for (int i = 0; i < 20000; ++i) {
    const int nRule = (i * 7919) % 1500;
    vecHits.push_back({"rule " + std::to_string(nRule), "day " + std::to_string(i % 97)});
  }
  std::vector<std::string> vecResults[2];
  for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
    const std::string strPath = folder.Path() + "/stats.db";
    fs::remove(strPath);
    std::string strSql = std::string(kPlainSchema) + "; BEGIN;";
    for (int nRule = 0; nRule < 1500; nRule += 3) {
      strSql += "INSERT INTO Hitbook VALUES ('rule " + std::to_string(nRule) + "', " +
                std::to_string(nRule) + ", 'old');";
    }
    ExecSql(strPath, strSql + "COMMIT;");
    EXPECT_EQ(Import(strPath, vecHits, strategy), strategy == Strategy::Auto);
    vecResults[strategy == Strategy::Auto ? 0 : 1] = HitbookRows(strPath);
  }
  EXPECT_EQ(vecResults[0].size(), 1500u);
  EXPECT_EQ(vecResults[0], vecResults[1]);
}

// Many rules on tables whose rows the cache finds by their texts: rows that no
// hit names (more than a thousand, some equal to counted rules in another
// letter case and ahead of them), counted texts that equal each other only in
// the table's collation or encoding, in numbers that fill whole batches of
// the engine's work and part of one more.
TEST(HitbookCache, GivesWhatHitByHitStatementsGiveOnManyRulesAndRows) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string schemas[] = {
      "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel VARCHAR(255) COLLATE RTRIM, [Count] LONG, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel TEXT PRIMARY KEY COLLATE NOCASE, Count INTEGER, MRU TEXT) "
      "WITHOUT ROWID",
      "PRAGMA encoding = 'UTF-16le'; " + std::string(kPlainSchema),
      "PRAGMA encoding = 'UTF-16be'; CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count "
      "INTEGER, MRU TEXT)",
  };
  std::vector<Hit> vecHits;
  for (int i = 0; i < 6000; ++i) {
    const int nRule = (i * 7919) % 1531;
    std::string strRule = (i % 5 == 0 ? "Rule " : "rule ") + std::to_string(nRule);
    if (i % 7 == 0) strRule += "  ";
    if (i % 11 == 0) strRule += "\xB0";  // one character with the degree sign in UTF-16
    if (i % 13 == 0) strRule += kDegree;
    vecHits.push_back({strRule, "day " + std::to_string(i % 97)});
  }
  std::string strRows = "BEGIN;";
  for (int nRule = 0; nRule < 6000; nRule += 3) {
    strRows += "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('" +
               std::string(nRule % 2 == 0 ? "RULE " : "rule ") + std::to_string(nRule) + "', " +
               std::to_string(nRule) + ", 'old');";
  }
  strRows += "COMMIT;";
  for (const std::string& strSchema : schemas) {
    SCOPED_TRACE(strSchema);
    std::vector<std::string> vecResults[2];
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      ExecSql(strPath, strSchema + ";" + strRows);
      EXPECT_EQ(Import(strPath, vecHits, strategy), strategy == Strategy::Auto);
      vecResults[strategy == Strategy::Auto ? 0 : 1] = DumpDatabase(strPath);
    }
    EXPECT_GT(vecResults[0].size(), 2000u);
    EXPECT_EQ(vecResults[0], vecResults[1]);
  }
}

// Hits counted several at once among single ones, on a table so large that
// single hits wait in the queue before they are counted: the table ends as
// after as many single hits, new rows in the order of their first hits.
TEST(HitbookCache, HitsCountedAtOnceKeepTheOrderOfTheHitsBefore) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::string strRows = "BEGIN;";
  for (int nRule = 0; nRule < 6000; ++nRule) {
    strRows += "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('rule " + std::to_string(nRule) +
               "', 1, 'old');";
  }
  strRows += "COMMIT;";
  std::vector<std::string> vecResults[2];
  for (const bool bAtOnce : {true, false}) {
    const std::string strPath = folder.Path() + "/stats.db";
    fs::remove(strPath);
    ExecSql(strPath, std::string(kPlainSchema) + ";" + strRows);
    CSqliteDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8),
                     bAtOnce ? Strategy::Auto : Strategy::PerHit);
    for (int i = 0; i < 3000; ++i) {
      const std::string strRule = "rule " + std::to_string((i * 7919) % 7000);  // new from 6000
      const std::string strDate = "day " + std::to_string(i);
      const int nTimes = i % 3 == 0 ? 2 : 1;
      std::string strText = strRule;
      if (bAtOnce && nTimes > 1) {
        hitbook.CountHits(strText, nTimes, strDate, 0);
      } else {
        for (int n = 0; n < nTimes; ++n) {
          strText = strRule;
          hitbook.CountHit(strText, strDate, 0);
        }
      }
    }
    hitbook.Commit();
    vecResults[bAtOnce ? 0 : 1] = DumpDatabase(strPath);
  }
  EXPECT_GT(vecResults[0].size(), 3000u);
  EXPECT_EQ(vecResults[0], vecResults[1]);
}

// Many rows counted in a plain table are written by one statement that walks
// the table, few by a statement each: either way the table ends as after
// hit-by-hit statements, whatever rows lie between the counted ones.
TEST(HitbookCache, ManyCountedRowsEndAsAfterHitByHitStatements) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::string strRows = "BEGIN;";
  for (int nRule = 0; nRule < 4000; ++nRule) {
    strRows += "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('rule " + std::to_string(nRule) +
               "', " + std::to_string(nRule % 9) + ", 'old');";
  }
  // Gaps in the rowids, a rule twice (the first row counts), a Regel that
  // is no text, a Count and an MRU that are none.
  strRows +=
      "DELETE FROM Hitbook WHERE rowid % 13 = 0;"
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('rule 1', 50, 'twice');"
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES (17, 5, 'number');"
      "UPDATE Hitbook SET Count = NULL, MRU = NULL WHERE rowid = 3;"
      "COMMIT;";
  const struct {
    const char* name;
    const char* extra;  // more SQL for the table
    int step;           // every step-th rule is hit
  } cases[] = {
      {"every rule", "", 1},
      {"every third rule", "", 3},
      {"too few for one walk", "", 40},
      {"with an index on MRU", "CREATE INDEX ByMru ON Hitbook (MRU)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> vecResults[2];
    for (const bool bCached : {true, false}) {
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      ExecSql(strPath, std::string(kPlainSchema) + ";" + strRows + c.extra);
      CSqliteDatabase db;
      db.Open(strPath);
      CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8),
                       bCached ? Strategy::Auto : Strategy::PerHit);
      for (int nRule = 4100; nRule >= 0; nRule -= c.step) {  // from 4000 on new
        std::string strRule = "rule " + std::to_string(nRule);
        hitbook.CountHit(strRule, "day " + std::to_string(nRule % 5), 0);
      }
      std::string strNumber = "17";
      hitbook.CountHit(strNumber, "day 9", 0);
      hitbook.Commit();
      vecResults[bCached ? 0 : 1] = DumpDatabase(strPath);
    }
    EXPECT_GT(vecResults[0].size(), 3000u);
    EXPECT_EQ(vecResults[0], vecResults[1]);
  }
}

// The history: HitbookDay (Regel, Day, Hits) as res/hitbook-day.sql makes it.
constexpr const char* kDaySchema =
    "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL, "
    "PRIMARY KEY (Regel, Day)) WITHOUT ROWID";

struct DayHit {
  std::string strRule;
  std::int32_t nDay;  // 45000 is 2023-03-15
};

// Counts the hits as one import and commits; the MRU text names the day.
// Returns the failure's engine code, or "" when the import was committed.
std::string ImportDays(const std::string& strPath, const std::vector<DayHit>& vecHits,
                       Strategy strategy) {
  try {
    CSqliteDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), strategy);
    for (const DayHit& hit : vecHits) {
      std::string strRule = hit.strRule;
      hitbook.CountHit(strRule, "d" + std::to_string(hit.nDay), hit.nDay);
    }
    hitbook.Commit();
  } catch (const CSqliteException& e) {
    return std::to_string(e.m_nEngineCode & 0xFF);
  }
  return "";
}

// The rows that strSql gives, each as its fields' texts joined by '|'.
std::vector<std::string> QueryRows(const std::string& strPath, const std::string& strSql) {
  std::vector<std::string> vecRows;
  sqlite3* pDb = nullptr;
  EXPECT_EQ(sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* pStatement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(pDb);
  while (pStatement != nullptr && sqlite3_step(pStatement) == SQLITE_ROW) {
    std::string strRow;
    for (int i = 0; i < sqlite3_column_count(pStatement); ++i) {
      if (i > 0) strRow += '|';
      const auto* pText = sqlite3_column_text(pStatement, i);
      strRow += pText ? std::string(reinterpret_cast<const char*>(pText),
                                    static_cast<std::size_t>(sqlite3_column_bytes(pStatement, i)))
                      : "NULL";
    }
    vecRows.push_back(strRow);
  }
  sqlite3_finalize(pStatement);
  sqlite3_close(pDb);
  return vecRows;
}

std::vector<std::string> DayRows(const std::string& strPath) {
  return QueryRows(strPath, "SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day");
}

// The history goes to the Regel of the row that took each hit, in every way
// the table may find its rows: the first of several rows that the collation
// finds equal, a row inserted by the import's first hit of a rule, in a
// UTF-16 database, hit by hit. Rows there get the hits added, stopping at the
// largest integer.
TEST(HitbookHistory, CountsPerDayOnTheRowThatTookTheHits) {
  const std::vector<DayHit> vecHits = {{"abc", 45000}, {"Abc", 45000}, {"new", 45000},
                                       {"abc", 45001}, {"NEW", 45001}, {"ABC ", 45001},
                                       {"abc", 45000}};
  const std::string kNoCaseRows =
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('ABC', 1, 'x'), ('abc', 2, 'x'), "
      "('other', 3, 'x')";
  const std::vector<std::string> vecNoCase = {"ABC|2023-03-15|3", "ABC|2023-03-16|1",
                                              "ABC |2023-03-16|1", "new|2023-03-15|1",
                                              "new|2023-03-16|1"};
  const struct {
    const char* pszName;
    std::string strSetup;
    std::vector<std::string> vecDays;
  } cases[] = {
      {"plain table",
       std::string(kPlainSchema) + "; INSERT INTO Hitbook VALUES ('abc', 5, 'x')",
       {"ABC |2023-03-16|1", "Abc|2023-03-15|1", "NEW|2023-03-16|1", "abc|2023-03-15|2",
        "abc|2023-03-16|1", "new|2023-03-15|1"}},
      {"NOCASE, two rows of one rule",
       "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); " + kNoCaseRows,
       vecNoCase},
      {"NOCASE through an index of its own order",
       "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT, Extra INTEGER "
       "DEFAULT 5); CREATE INDEX ByRegel ON Hitbook (Regel DESC, Extra); " +
           kNoCaseRows,
       vecNoCase},
      {"NOCASE in a UTF-16 database",
       "PRAGMA encoding = 'UTF-16le'; CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count "
       "INTEGER, MRU TEXT); " +
           kNoCaseRows,
       vecNoCase},
      {"NOCASE without rowid",
       "CREATE TABLE Hitbook (Regel TEXT PRIMARY KEY COLLATE NOCASE, Count INTEGER, MRU TEXT) "
       "WITHOUT ROWID; INSERT INTO Hitbook VALUES ('ABC', 1, 'x')",
       vecNoCase},
      {"NOCASE with a trigger: hit by hit",
       "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); "
       "CREATE TRIGGER Seen AFTER UPDATE ON Hitbook BEGIN SELECT 1; END; " +
           kNoCaseRows,
       vecNoCase},
      {"rows of the history get the hits added",
       std::string(kPlainSchema) +
           "; INSERT INTO HitbookDay VALUES ('abc', '2023-03-15', 9223372036854775806), "
           "('abc', '2023-03-16', 7), ('gone', '2023-03-15', 4)",
       {"ABC |2023-03-16|1", "Abc|2023-03-15|1", "NEW|2023-03-16|1",
        "abc|2023-03-15|9223372036854775807", "abc|2023-03-16|8", "gone|2023-03-15|4",
        "new|2023-03-15|1"}},
  };
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const auto& c : cases) {
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      SCOPED_TRACE(std::string(c.pszName) +
                   (strategy == Strategy::Auto ? " (auto)" : " (per hit)"));
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      // The history table first, so that the setup may fill it.
      ExecSql(strPath, std::string(kDaySchema) + "; " + c.strSetup);
      ASSERT_EQ(ImportDays(strPath, vecHits, strategy), "");
      EXPECT_EQ(DayRows(strPath), c.vecDays);
    }
  }
}

// A row that the import inserts holds what the engine made of its text: a
// number in a NUMERIC or REAL column. Every hit of it, the one that inserted
// it too, goes to the history under that Regel, so that the history meets
// the row.
TEST(HitbookHistory, HitsOfAnInsertedRowGoToTheRegelItHolds) {
  const struct {
    const char* pszName;
    std::string strSchema;
    std::vector<std::string> vecRules;  // one hit each, on 2023-03-15
  } cases[] = {
      {"a number's text in a NUMERIC column",
       "CREATE TABLE Hitbook (Regel NUMERIC, Count, MRU)",
       {"06", "06", "6"}},
      {"a number's text in a REAL column",
       "CREATE TABLE Hitbook (Regel REAL, Count, MRU)",
       {"1e2", "100", "1e2"}},
  };
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const auto& c : cases) {
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      SCOPED_TRACE(std::string(c.pszName) +
                   (strategy == Strategy::Auto ? " (auto)" : " (per hit)"));
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      ExecSql(strPath, std::string(kDaySchema) + "; " + c.strSchema);
      std::vector<DayHit> vecHits;
      for (const std::string& strRule : c.vecRules) vecHits.push_back({strRule, 45000});
      ASSERT_EQ(ImportDays(strPath, vecHits, strategy), "");
      const std::vector<std::string> vecRows =
          QueryRows(strPath, "SELECT Regel, Count FROM Hitbook");
      ASSERT_EQ(vecRows.size(), 1u);
      const std::string strRegel = vecRows[0].substr(0, vecRows[0].rfind('|'));
      EXPECT_NE(strRegel, c.vecRules[0]);  // the engine changed the text
      EXPECT_EQ(vecRows[0], strRegel + "|" + std::to_string(c.vecRules.size()));
      EXPECT_EQ(DayRows(strPath), std::vector<std::string>{strRegel + "|2023-03-15|" +
                                                           std::to_string(c.vecRules.size())});
    }
  }
}

// Rule texts that collations, affinities and encodings find equal or not,
// rows that several texts share: for every Regel, the hits that the history
// gained equal what the Count of its rows grew by, the days hold every hit,
// and counting in memory gives the same history as hit-by-hit statements.
TEST(HitbookHistory, HitsAddedEqualWhatCountGrewBy) {
  const std::string schemas[] = {
      kPlainSchema,
      "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel VARCHAR(255) COLLATE RTRIM, [Count] LONG, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT, Extra INTEGER "
      "DEFAULT 5); CREATE INDEX ByRegel ON Hitbook (Regel DESC, Extra)",
      "CREATE TABLE Hitbook (Regel NUMERIC, Count INTEGER, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel TEXT PRIMARY KEY COLLATE NOCASE, Count INTEGER, MRU TEXT) "
      "WITHOUT ROWID",
      "PRAGMA encoding = 'UTF-16le'; " + std::string(kPlainSchema),
      "PRAGMA encoding = 'UTF-16be'; CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count "
      "INTEGER, MRU TEXT)",
      "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); "
      "CREATE TRIGGER Seen AFTER UPDATE ON Hitbook BEGIN SELECT 1; END",
      "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT, CHECK (Count <> -1))",
  };
  const char* const kForms[] = {"rule ", "Rule ", "RULE ", "rule \"", "rule '"};
  std::uint64_t nRandom = 0x2545F4914F6CDD1Dull;
  auto next = [&nRandom] {
    nRandom ^= nRandom << 13;
    nRandom ^= nRandom >> 7;
    nRandom ^= nRandom << 17;
    return nRandom;
  };
  std::vector<DayHit> vecImports[2];
  for (std::vector<DayHit>& vecHits : vecImports) {
    for (int i = 0; i < 3000; ++i) {
      std::string strRule = kForms[next() % 5] + std::to_string(next() % 300);
      if (next() % 9 == 0) strRule += "  ";
      if (next() % 17 == 0) strRule = std::to_string(next() % 20);  // numbers as text
      vecHits.push_back({strRule, 45000 + static_cast<std::int32_t>(next() % 12)});
    }
  }
  std::string strRows = "BEGIN;";
  for (int nRule = 0; nRule < 300; nRule += 2) {
    // Unique where a key asks for it: two forms of a rule only when even.
    strRows += "INSERT OR IGNORE INTO Hitbook (Regel, Count, MRU) VALUES ('" +
               std::string(kForms[nRule % 3]) + std::to_string(nRule) + "', " +
               std::to_string(nRule) + ", 'old'), ('rule " + std::to_string(nRule) +
               "', 1, 'old');";
  }
  strRows +=
      "INSERT OR IGNORE INTO Hitbook (Regel, Count, MRU) VALUES (NULL, 4, 'old'), "
      "('7', 2, 'old');";
  strRows += "COMMIT;";
  // Count per Regel text, a NULL Count as 0; and the history per Regel.
  const std::string kCounts =
      "SELECT CAST(Regel AS TEXT), sum(ifnull(Count, 0)) FROM Hitbook WHERE Regel IS NOT NULL "
      "GROUP BY CAST(Regel AS TEXT) COLLATE BINARY";
  const std::string kDaySums = "SELECT Regel, sum(Hits) FROM HitbookDay GROUP BY Regel";
  auto toMap = [](const std::vector<std::string>& vecRows) {
    std::map<std::string, std::int64_t> map;
    for (const std::string& strRow : vecRows) {
      const std::size_t nBar = strRow.rfind('|');
      map[strRow.substr(0, nBar)] = std::stoll(strRow.substr(nBar + 1));
    }
    return map;
  };
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const std::string& strSchema : schemas) {
    SCOPED_TRACE(strSchema);
    std::vector<std::string> vecHistory[2];
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      ExecSql(strPath, strSchema + "; " + kDaySchema + "; " + strRows);
      const std::map<std::string, std::int64_t> mapBefore = toMap(QueryRows(strPath, kCounts));
      std::map<std::string, std::int64_t> mapPerDay;
      for (const std::vector<DayHit>& vecHits : vecImports) {
        ASSERT_EQ(ImportDays(strPath, vecHits, strategy), "");
        for (const DayHit& hit : vecHits) ++mapPerDay[DayText(hit.nDay)];
      }
      std::map<std::string, std::int64_t> mapGrown = toMap(QueryRows(strPath, kCounts));
      for (const auto& before : mapBefore) mapGrown[before.first] -= before.second;
      std::erase_if(mapGrown, [](const auto& entry) { return entry.second == 0; });
      EXPECT_EQ(toMap(QueryRows(strPath, kDaySums)), mapGrown);
      EXPECT_EQ(toMap(QueryRows(strPath, "SELECT Day, sum(Hits) FROM HitbookDay GROUP BY Day")),
                mapPerDay);
      vecHistory[strategy == Strategy::Auto ? 0 : 1] = DayRows(strPath);
    }
    EXPECT_EQ(vecHistory[0], vecHistory[1]);
  }
}

// Without HitbookDay an import leaves the database exactly as one with it
// leaves everything but that table, and creates none.
TEST(HitbookHistory, WithoutTheTableNothingChanges) {
  const std::vector<DayHit> vecHits = {{"abc", 45000}, {"ABC", 45001}, {"new", 45001}};
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const std::string& strSchema :
       {std::string(kPlainSchema),
        std::string("CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT)")}) {
    SCOPED_TRACE(strSchema);
    const std::string strWith = folder.Path() + "/with.db";
    const std::string strWithout = folder.Path() + "/without.db";
    fs::remove(strWith);
    fs::remove(strWithout);
    const std::string strRows = "; INSERT INTO Hitbook VALUES ('abc', 1, 'x')";
    ExecSql(strWith, strSchema + "; " + kDaySchema + strRows);
    ExecSql(strWithout, strSchema + strRows);
    ASSERT_EQ(ImportDays(strWith, vecHits, Strategy::Auto), "");
    ASSERT_EQ(ImportDays(strWithout, vecHits, Strategy::Auto), "");
    std::vector<std::string> vecWith = DumpDatabase(strWith);
    std::erase_if(vecWith, [](const std::string& strLine) {
      return strLine.find("HitbookDay") != std::string::npos;
    });
    EXPECT_EQ(DumpDatabase(strWithout), vecWith);
    EXPECT_EQ(QueryRows(strWithout, "PRAGMA user_version"),
              QueryRows(strWith, "PRAGMA user_version"));
    EXPECT_FALSE(DayRows(strWith).empty());
  }
}

// A history write that fails fails the import: Hitbook, the history and the
// commit number stay as before.
TEST(HitbookHistory, AFailedHistoryWriteLeavesEverythingAsBefore) {
  const struct {
    const char* pszName;
    const char* pszDaySchema;
  } cases[] = {
      {"a check that the sum breaks",
       "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL "
       "CHECK (Hits < 2), PRIMARY KEY (Regel, Day)) WITHOUT ROWID"},
      {"no key on (Regel, Day)",
       "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL)"},
      {"a column missing",
       "CREATE TABLE HitbookDay (Regel TEXT, Day TEXT, PRIMARY KEY (Regel, Day))"},
  };
  const std::vector<DayHit> vecHits = {{"abc", 45000}, {"abc", 45000}, {"new", 45001}};
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  for (const auto& c : cases) {
    for (const Strategy strategy : {Strategy::Auto, Strategy::PerHit}) {
      SCOPED_TRACE(c.pszName);
      const std::string strPath = folder.Path() + "/stats.db";
      fs::remove(strPath);
      ExecSql(strPath, std::string(kPlainSchema) + "; " + c.pszDaySchema +
                           "; INSERT INTO Hitbook VALUES ('abc', 1, 'x')");
      const std::vector<std::string> vecBefore = DumpDatabase(strPath);
      EXPECT_NE(ImportDays(strPath, vecHits, strategy), "");
      EXPECT_EQ(DumpDatabase(strPath), vecBefore);
      EXPECT_EQ(QueryRows(strPath, "PRAGMA user_version"), std::vector<std::string>{"0"});
    }
  }
}

// A process killed during an import, also during its commit, leaves the table,
// the history and the commit number as before the import or as after it,
// never in between.
TEST(HitbookCrash, KilledImportLeavesTheTableBeforeOrAfter) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string strPristine = folder.Path() + "/pristine.db";
  const std::string strPath = folder.Path() + "/stats.db";
  {
    // With the history, which the commit writes after Hitbook.
    std::string strSql = std::string(kPlainSchema) + "; " + kDaySchema + "; BEGIN;";
    for (int nRule = 0; nRule < 20000; nRule += 2) {
      strSql += "INSERT INTO Hitbook VALUES ('rule " + std::to_string(nRule) + "', 1, 'old');";
    }
    strSql += "INSERT INTO HitbookDay VALUES ('rule 0', '2023-03-15', 5);";
    ExecSql(strPristine, strSql + "COMMIT;");
  }
  std::vector<Hit> vecHits;
  for (int i = 0; i < 300000; ++i) {
    vecHits.push_back({"rule " + std::to_string((i * 7919LL) % 20000), "day " + std::to_string(i)});
  }
  // One import; onCommit runs right before the commit.
  auto runImport = [&](auto onCommit) {
    std::int32_t nDay = 0;
    CSqliteDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8));
    for (const Hit& hit : vecHits) {
      std::string strRule = hit.strRule;
      hitbook.CountHit(strRule, hit.strDate, 45000 + static_cast<std::int32_t>(nDay++ / 5000));
    }
    onCommit();
    hitbook.Commit();
  };
  // Both tables and the commit number.
  auto tables = [](const std::string& strFile) {
    std::vector<std::string> vecRows = HitbookRows(strFile);
    for (const std::string& strRow : DayRows(strFile)) vecRows.push_back(strRow);
    vecRows.push_back(QueryRows(strFile, "PRAGMA user_version").at(0));
    return vecRows;
  };
  const std::vector<std::string> vecBefore = tables(strPristine);
  fs::copy_file(strPristine, strPath);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point tStart = Clock::now();
  Clock::time_point tCommit;
  runImport([&] { tCommit = Clock::now(); });
  const Clock::duration dCounting = tCommit - tStart;
  const Clock::duration dCommit = Clock::now() - tCommit;
  const std::vector<std::string> vecAfter = tables(strPath);
  ASSERT_NE(vecBefore, vecAfter);
  ASSERT_GT(DayRows(strPath).size(), 10000u);

  // When to kill: a share of the counting time after the start, or a share
  // of the commit time after the child begins its commit. The last case lets
  // the child finish.
  struct Kill {
    bool bFromCommit;
    double dShare;
  };
  const Kill kills[] = {{false, 0.0}, {false, 0.5}, {true, 0.0},  {true, 0.1},
                        {true, 0.25}, {true, 0.5},  {true, 0.75}, {true, 0.9},
                        {true, 1.0},  {true, 1.5},  {true, 100.0}};
  int nBefore = 0;
  int nAfter = 0;
  for (const Kill& k : kills) {
    SCOPED_TRACE(std::string(k.bFromCommit ? "commit " : "start ") + std::to_string(k.dShare));
    fs::remove(strPath);
    fs::remove(strPath + "-journal");
    fs::copy_file(strPristine, strPath);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      int nExit = 0;
      try {
        runImport([&] {
          if (write(pipeFds[1], "c", 1) != 1) nExit = 2;
        });
      } catch (...) {
        nExit = 1;
      }
      _exit(nExit);
    }
    close(pipeFds[1]);
    if (k.bFromCommit) {
      char c = 0;
      ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
    }
    const bool bLetFinish = k.dShare > 10.0;
    const Clock::duration dBase = k.bFromCommit ? dCommit : dCounting;
    if (!bLetFinish) {
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(dBase * k.dShare));
      kill(pid, SIGKILL);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    close(pipeFds[0]);
    if (WIFEXITED(nStatus)) {
      EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    }

    const std::vector<std::string> vecNow = tables(strPath);
    if (vecNow == vecBefore) {
      ++nBefore;
    } else if (vecNow == vecAfter) {
      ++nAfter;
    } else {
      ADD_FAILURE() << "the table holds a part of the import";
    }
  }
  // The first child was killed before it began, the last one finished.
  EXPECT_GE(nBefore, 1);
  EXPECT_GE(nAfter, 1);
  std::cout << "counting " << std::chrono::duration<double>(dCounting).count() << " s, commit "
            << std::chrono::duration<double>(dCommit).count() << " s; killed imports: " << nBefore
            << " left the table as before, " << nAfter << " as after\n";
}

}  // namespace
