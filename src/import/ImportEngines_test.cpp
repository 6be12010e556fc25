// Imports on both engines: the same cases give the same table on an SQLite
// file and on a PostgreSQL server (the private test server, see
// scripts/pg-test-cluster.sh), and what only a server can do wrong.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "import/ImportState.h"
#include "import/ImportTestSupport.h"
#include "platform/FileTestSupport.h"
#include "store/HitbookTestSupport.h"
#include "store/PgTestSupport.h"

namespace fs = std::filesystem;

namespace {

using zelbrun_test::CPgTestDatabase;
using zelbrun_test::CRecordingUi;
using zelbrun_test::LogEntry;

#define REQUIRE_PG_SERVER()                                                   \
  if (zelbrun_test::PgHost().empty()) GTEST_SKIP() << "no test server (ZELBRUN_PG_DIR)"

struct SImportCase {
  const char* pszName;
  const char* pszRowsBefore;  // INSERT ... VALUES list, or ""
  std::string strLog;
  std::vector<std::string> vecRowsAfter;  // "Regel|Count|MRU", sorted
};

std::string LongRule() { return "Subject " + std::string(120, 'x'); }

std::vector<SImportCase> ImportCases() {
  std::vector<SImportCase> cases = {
      {"new rules are inserted and counted", "",
       LogEntry("27 Sep  105 20:52:28", "Subject cheap") +
           LogEntry("27 Sep  105 20:52:30", "From spammer") +
           LogEntry("28 Sep  105 08:00:00", "Subject cheap"),
       {"From spammer|1|27. Sep 2005 20:52:30 ", "Subject cheap|2|28. Sep 2005 08:00:00 "}},
      {"existing rows are counted, others stay, an empty Count becomes 1",
       "('kept', 7, 'then'), ('counted', 41, 'old'), ('empty', NULL, NULL)",
       LogEntry("27 Sep  105 20:52:28", "counted") + LogEntry("27 Sep  105 20:52:29", "empty"),
       {"counted|42|27. Sep 2005 20:52:28 ", "empty|1|27. Sep 2005 20:52:29 ",
        "kept|7|then"}},
      {"quotes become the degree sign and match a stored degree sign",
       "('say \xC2\xB0hi\xC2\xB0', 1, 'old')",
       LogEntry("27 Sep  105 20:52:28", "say \"hi'") +
           LogEntry("27 Sep  105 20:52:29", "it's \"new\""),
       {"it\xC2\xB0s \xC2\xB0new\xC2\xB0|1|27. Sep 2005 20:52:29 ",
        "say \xC2\xB0hi\xC2\xB0|2|27. Sep 2005 20:52:28 "}},
      {"Count is 64-bit and stops at its largest value",
       "('big', 9223372036854775806, 'a'), ('max', 9223372036854775807, 'b')",
       LogEntry("27 Sep  105 20:52:28", "big") + LogEntry("27 Sep  105 20:52:29", "max"),
       {"big|9223372036854775807|27. Sep 2005 20:52:28 ",
        "max|9223372036854775807|27. Sep 2005 20:52:29 "}},
      {"long texts, backslashes, tabs and letter case are kept as they are",
       "('Case', 1, 'x')",
       LogEntry("27 Sep  105 20:52:28", LongRule()) +
           LogEntry("27 Sep  105 20:52:29", "back\\slash\ttab") +
           LogEntry("27 Sep  105 20:52:30", "case") + LogEntry("27 Sep  105 20:52:31", LongRule()),
       {"Case|1|x", LongRule() + "|2|27. Sep 2005 20:52:31 ",
        "back\\slash\ttab|1|27. Sep 2005 20:52:29 ", "case|1|27. Sep 2005 20:52:30 "}},
      {"a log without hits changes nothing", "('kept', 3, 'then')", "nothing to count\n",
       {"kept|3|then"}},
  };
  for (SImportCase& c : cases) std::sort(c.vecRowsAfter.begin(), c.vecRowsAfter.end());
  return cases;
}

void SqliteExec(const std::string& strPath, const std::string& strSql) {
  sqlite3* pDb = nullptr;
  ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
  char* pszError = nullptr;
  EXPECT_EQ(sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError), SQLITE_OK)
      << (pszError ? pszError : "");
  sqlite3_free(pszError);
  sqlite3_close(pDb);
}

// Imports strLog into the database that strName names; returns the hits.
long long Import(const std::string& strName, const std::string& strLog, const fs::path& dir,
                 CCodePage::Kind kind = CCodePage::Kind::Utf8) {
  const fs::path log = dir / "sievra.log";
  std::ofstream(log, std::ios::binary) << strLog;
  CRecordingUi ui;
  CImportState state(ui, CCodePage(kind));
  state.SetDatabasePath(strName);
  state.OpenDatabase();
  const SImportOutcome outcome = state.ProcessLogfile(log.string());
  EXPECT_TRUE(outcome.bOpened);
  return outcome.nCountedHits;
}

TEST(ImportEnginesTest, EachCaseGivesTheSameTableOnSqliteAndOnPostgresql) {
  REQUIRE_PG_SERVER();
  for (const SImportCase& c : ImportCases()) {
    SCOPED_TRACE(c.pszName);
    const zelbrun_test::CTempFolder temp;
    const std::string strFile = (temp.Path() / "statistics.db").string();
    SqliteExec(strFile, "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
    CPgTestDatabase pg;
    if (*c.pszRowsBefore) {
      const std::string strInsert =
          std::string("INSERT INTO Hitbook (Regel, Count, MRU) VALUES ") + c.pszRowsBefore;
      SqliteExec(strFile, strInsert);
      pg.Sql(strInsert);
    }
    const long long nFileHits = Import(strFile, c.strLog, temp.Path());
    const long long nServerHits = Import(pg.Uri(), c.strLog, temp.Path());
    EXPECT_EQ(nFileHits, nServerHits);
    std::vector<std::string> vecFileRows = zelbrun_test::HitbookRows(strFile);
    std::sort(vecFileRows.begin(), vecFileRows.end());
    EXPECT_EQ(vecFileRows, c.vecRowsAfter) << "SQLite";
    EXPECT_EQ(pg.Rows(), c.vecRowsAfter) << "PostgreSQL";
  }
}

}  // namespace
