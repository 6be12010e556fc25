// Imports on both engines: the same cases give the same table on an SQLite
// file and on a PostgreSQL server (the private test server, see
// scripts/pg-test-cluster.sh), and what only a server can do wrong.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "import/ImportState.h"
#include "import/ImportTestSupport.h"
#include "import/MemoryLogSource.h"
#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"
#include "store/DatabaseName.h"
#include "store/StatisticsDatabase.h"
#include "store/pg/PgTestSupport.h"
#include "store/sqlite/HitbookTestSupport.h"

namespace fs = std::filesystem;

namespace {

using zelbrun_test::CPgTestDatabase;
using zelbrun_test::CRecordingUi;
using zelbrun_test::LogEntry;

#define REQUIRE_PG_SERVER() \
  if (zelbrun_test::PgHost().empty()) GTEST_SKIP() << "no test server (ZELBRUN_PG_DIR)"

struct SImportCase {
  const char* pszName;
  std::string strRowsBefore;  // INSERT ... VALUES list, or ""
  std::string strLog;
  std::vector<std::string> vecRowsAfter;  // "Regel|Count|MRU", sorted
};

std::string LongRule() { return "Subject " + std::string(120, 'x'); }

std::vector<SImportCase> ImportCases() {
  std::vector<SImportCase> cases = {
      {"new rules are inserted and counted",
       "",
       LogEntry("27 Sep  105 20:52:28", "Subject cheap") +
           LogEntry("27 Sep  105 20:52:30", "From spammer") +
           LogEntry("28 Sep  105 08:00:00", "Subject cheap"),
       {"From spammer|1|27. Sep 2005 20:52:30 ", "Subject cheap|2|28. Sep 2005 08:00:00 "}},
      {"existing rows are counted, others stay, an empty Count becomes 1",
       "('kept', 7, 'then'), ('counted', 41, 'old'), ('empty', NULL, NULL)",
       LogEntry("27 Sep  105 20:52:28", "counted") + LogEntry("27 Sep  105 20:52:29", "empty"),
       {"counted|42|27. Sep 2005 20:52:28 ", "empty|1|27. Sep 2005 20:52:29 ", "kept|7|then"}},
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
      {"a log without hits changes nothing",
       "('kept', 3, 'then')",
       "nothing to count\n",
       {"kept|3|then"}},
  };
  // A table of thousands of rows, where hits wait before they are counted:
  // every hit counts, the last ones of the log too, on stored and new rows.
  SImportCase large{"a large table counts every hit, the last ones too", "", "", {}};
  constexpr int kRows = 5000;
  std::vector<int> vecHits(kRows);
  std::vector<int> vecLastSecond(kRows);
  for (int i = 0; i < 300; ++i) {
    const int nRule = i * 37 % (kRows + 100);  // above kRows: new rules
    char szHead[32];
    std::snprintf(szHead, sizeof szHead, "27 Sep  105 %02d:%02d:%02d", i / 3600, i / 60 % 60,
                  i % 60);
    large.strLog += LogEntry(szHead, "rule " + std::to_string(nRule));
    if (nRule < kRows) {
      ++vecHits[static_cast<std::size_t>(nRule)];
      vecLastSecond[static_cast<std::size_t>(nRule)] = i;
    }
  }
  for (int i = 0; i < kRows; ++i) {
    const std::string strRule = "rule " + std::to_string(i);
    large.strRowsBefore +=
        (i > 0 ? ", ('" : "('") + strRule + "', " + std::to_string(i) + ", 'old')";
    const int nHits = vecHits[static_cast<std::size_t>(i)];
    char szMru[32];
    const int nSecond = vecLastSecond[static_cast<std::size_t>(i)];
    std::snprintf(szMru, sizeof szMru, "27. Sep 2005 %02d:%02d:%02d ", nSecond / 3600,
                  nSecond / 60 % 60, nSecond % 60);
    large.vecRowsAfter.push_back(strRule + "|" + std::to_string(i + nHits) + "|" +
                                 (nHits > 0 ? szMru : "old"));
  }
  for (int nNew = kRows; nNew < kRows + 100; ++nNew) {
    int nHits = 0, nLast = 0;
    for (int i = 0; i < 300; ++i) {
      if (i * 37 % (kRows + 100) == nNew) ++nHits, nLast = i;
    }
    if (nHits == 0) continue;
    char szMru[32];
    std::snprintf(szMru, sizeof szMru, "27. Sep 2005 %02d:%02d:%02d ", nLast / 3600,
                  nLast / 60 % 60, nLast % 60);
    large.vecRowsAfter.push_back("rule " + std::to_string(nNew) + "|" + std::to_string(nHits) +
                                 "|" + szMru);
  }
  cases.push_back(std::move(large));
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
    if (!c.strRowsBefore.empty()) {
      const std::string strInsert =
          "INSERT INTO Hitbook (Regel, Count, MRU) VALUES " + c.strRowsBefore;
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

std::string ResText(const std::string& strName) {
  std::ifstream file(std::string(ZELBRUN_RES_DIR) + "/" + strName, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << strName;
  return text.str();
}

// The shipped scripts turn the history on: a log of a few days lands per day
// of its entries' own dates (not the day of the import) on both engines, an
// entry with an unreadable date on the day of the entry before it, rules under
// the text of the row that took them; importing the same log again adds
// nothing, and a later part of the log adds to the days there.
TEST(ImportEnginesTest, TheHistoryCountsEachDayOfTheLogOnBothEngines) {
  REQUIRE_PG_SERVER();
  const std::string strFirst =
      LogEntry("27 Sep  105 23:59:59", "a") + LogEntry("28 Sep  105 00:00:00", "a") +
      LogEntry("28 Sep  105 00:00:01", "it's") + LogEntry("xx Sep  105 12:00:00", "it's") +
      LogEntry("30 Sep  105 08:00:00", "a");
  const std::string strLater =
      strFirst + LogEntry("30 Sep  105 09:00:00", "a") + LogEntry("01 Oct  105 00:00:00", "b");
  const std::vector<std::string> vecFirst = {"a|2005-09-27|1", "a|2005-09-28|1", "a|2005-09-30|1",
                                             "it\xC2\xB0s|2005-09-28|2"};
  const std::vector<std::string> vecLater = {"a|2005-09-27|1", "a|2005-09-28|1", "a|2005-09-30|2",
                                             "b|2005-10-01|1", "it\xC2\xB0s|2005-09-28|2"};
  const zelbrun_test::CTempFolder temp;
  const std::string strFile = (temp.Path() / "statistics.db").string();
  SqliteExec(strFile, ResText("hitbook.sql") + ResText("hitbook-day.sql"));
  CPgTestDatabase pg;
  pg.Sql(ResText("hitbook-day-postgresql.sql"));
  const std::string kSelect = "SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day";
  auto fileDays = [&] {
    std::vector<std::string> vecRows;
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open(strFile.c_str(), &pDb), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(pDb, kSelect.c_str(), -1, &pStatement, nullptr), SQLITE_OK);
    while (sqlite3_step(pStatement) == SQLITE_ROW) {
      vecRows.push_back(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0))) + "|" +
          reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1)) + "|" +
          std::to_string(sqlite3_column_int64(pStatement, 2)));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return vecRows;
  };
  // The mark lives in the settings: one settings file per engine.
  const struct {
    const char* pszName;
    std::string strDatabase;
    std::function<std::vector<std::string>()> fnDays;
  } engines[] = {{"SQLite", strFile, fileDays},
                 {"PostgreSQL", pg.Uri(), [&] { return pg.Sql(kSelect); }}};
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.pszName);
    const fs::path dir = temp.Path() / engine.pszName;
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "zelbrun.conf")
        << "[Settings]\nDatabasePath=" << engine.strDatabase << "\n";
    const CEnvironment environment{{"AppData=" + dir.string()}};
    auto run = [&](const std::string& strLog) {
      std::ofstream(dir / "sievra.log", std::ios::binary) << strLog;
      CRecordingUi ui;
      CSettingsStore settings((dir / "config" / "zelbrun.conf").string());
      CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
      state.LoadSettings(settings, environment);
      state.OpenDatabase();
      return state.ProcessLogfile((dir / "sievra.log").string()).nCountedHits;
    };
    EXPECT_EQ(run(strFirst), 5);
    EXPECT_EQ(engine.fnDays(), vecFirst);
    EXPECT_EQ(run(strFirst), 0);
    EXPECT_EQ(engine.fnDays(), vecFirst);
    EXPECT_EQ(run(strLater), 2);
    EXPECT_EQ(engine.fnDays(), vecLater);
  }
}

// A log counted in two parts gives the server the table of one pass, with
// the history and without: texts that one row takes under quotes and under
// bytes that are no UTF-8 (each one a replacement character), stored rows and
// new ones, over three days.
TEST(ImportEnginesTest, ALogCountedInTwoPartsGivesTheTableOfOnePassOnPostgresql) {
  REQUIRE_PG_SERVER();
  std::string strLog;
  const auto head = [](int nMinute, int nSecond) {
    char szHead[32];
    std::snprintf(szHead, sizeof szHead, "%02d Sep  105 %02d:%02d:%02d", 27 + nMinute / 100,
                  nMinute / 60 % 24, nMinute % 60, nSecond);
    return std::string(szHead);
  };
  for (int i = 0; i < 300; ++i) {
    strLog += LogEntry(head(i, 0), i % 3 != 1 ? "say \"hi\"" : "say 'hi'");
    strLog += LogEntry(head(i, 1), i % 4 != 1 ? "bad \xFF" : "bad \xFE");
    strLog += LogEntry(head(i, 2), "rule " + std::to_string(i * 7 % 23));
  }
  for (const bool bHistory : {false, true}) {
    SCOPED_TRACE(bHistory ? "with the history" : "without the history");
    std::vector<std::string> vecOnePass;
    for (const unsigned nSplitAt : {0U, 20U, 45U, 70U}) {
      SCOPED_TRACE("split at " + std::to_string(nSplitAt) + " %");
      const bool bSplit = nSplitAt > 0;
      CPgTestDatabase pg;
      if (bHistory) pg.Sql(ResText("hitbook-day-postgresql.sql"));
      pg.Sql("INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('rule 3', 5, 'old')");
      CRecordingUi ui;
      CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
      state.SetDatabasePath(pg.Uri());
      state.OpenDatabase();
      state.SetSplit(bSplit ? CImportState::SSplit{1, nSplitAt, 1 << 20, 2, 0}
                            : CImportState::SSplit{0});
      zelbrun_test::CMemoryLogSource source(strLog);
      source.m_bParallel = bSplit;
      EXPECT_EQ(state.ImportFrom(source), 900);
      state.CloseDatabase();
      std::vector<std::string> vecRows = pg.Rows();
      if (bHistory) {
        for (const std::string& strDay :
             pg.Sql("SELECT Regel, Day, Hits FROM HitbookDay ORDER BY 1, 2")) {
          vecRows.push_back(strDay);
        }
      }
      if (!bSplit) {
        vecOnePass = vecRows;
      } else {
        EXPECT_EQ(vecRows, vecOnePass);
      }
    }
    EXPECT_GT(vecOnePass.size(), 20u);
  }
}

// Random logs over a few days into tables where one rule has several rows
// (PostgreSQL counts the one with the highest Count) and texts differ in case
// and quotes: on both engines, for every Regel, the hits that HitbookDay
// gained equal what the Count of its rows grew by, and each day holds the
// entries of that day.
TEST(ImportEnginesTest, TheHistoryGainsWhatCountGrewByOnBothEngines) {
  REQUIRE_PG_SERVER();
  std::uint64_t nRandom = 0x9E3779B97F4A7C15ull;
  auto next = [&nRandom] {
    nRandom ^= nRandom << 13;
    nRandom ^= nRandom >> 7;
    nRandom ^= nRandom << 17;
    return nRandom;
  };
  const char* const kForms[] = {"rule ", "Rule ", "rule \"", "rule '"};
  std::string strLogs[2];
  std::map<std::string, long long> mapPerDay;
  int nSecond = 0;
  for (std::string& strLog : strLogs) {
    for (int i = 0; i < 400; ++i) {
      nSecond += 1 + static_cast<int>(next() % 2000);
      const int nDay = 1 + nSecond / 86400;
      char szHead[32];
      std::snprintf(szHead, sizeof szHead, "%02d Sep  105 %02d:%02d:%02d", nDay,
                    nSecond / 3600 % 24, nSecond / 60 % 60, nSecond % 60);
      strLog += LogEntry(szHead, kForms[next() % 4] + std::to_string(next() % 40));
      char szDay[16];
      std::snprintf(szDay, sizeof szDay, "2005-09-%02d", nDay);
      ++mapPerDay[szDay];
    }
  }
  const std::string kRows =
      "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('rule 1', 5, 'x'), ('rule 1', 9, 'x'), "
      "('Rule 1', 2, 'x'), ('rule 2', NULL, 'x'), ('rule 2', 1, 'x'), ('rule \xC2\xB0"
      "3', 4, "
      "'x'), ('other', 7, 'x')";
  const std::string kCounts =
      "SELECT Regel, sum(coalesce(Count, 0)) FROM Hitbook GROUP BY Regel ORDER BY Regel";
  const std::string kDaySums = "SELECT Regel, sum(Hits) FROM HitbookDay GROUP BY Regel";
  const std::string kPerDay = "SELECT Day, sum(Hits) FROM HitbookDay GROUP BY Day";
  auto toMap = [](const std::vector<std::string>& vecRows) {
    std::map<std::string, long long> map;
    for (const std::string& strRow : vecRows) {
      const std::size_t nBar = strRow.rfind('|');
      map[strRow.substr(0, nBar)] = std::stoll(strRow.substr(nBar + 1));
    }
    return map;
  };
  const zelbrun_test::CTempFolder temp;
  const std::string strFile = (temp.Path() / "statistics.db").string();
  SqliteExec(strFile, ResText("hitbook.sql") + ResText("hitbook-day.sql") + kRows);
  auto fileRows = [&](const std::string& strSql) {
    std::vector<std::string> vecRows;
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open(strFile.c_str(), &pDb), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStatement, nullptr), SQLITE_OK);
    while (sqlite3_step(pStatement) == SQLITE_ROW) {
      vecRows.push_back(
          std::string(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0))) + "|" +
          reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1)));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return vecRows;
  };
  CPgTestDatabase pg;
  pg.Sql(ResText("hitbook-day-postgresql.sql"));
  pg.Sql(kRows);
  const struct {
    const char* pszName;
    std::string strDatabase;
    std::function<std::vector<std::string>(const std::string&)> fnRows;
  } engines[] = {
      {"SQLite", strFile, fileRows},
      {"PostgreSQL", pg.Uri(), [&](const std::string& strSql) { return pg.Sql(strSql); }}};
  for (const auto& engine : engines) {
    SCOPED_TRACE(engine.pszName);
    const std::map<std::string, long long> mapBefore = toMap(engine.fnRows(kCounts));
    for (const std::string& strLog : strLogs) {
      EXPECT_EQ(Import(engine.strDatabase, strLog, temp.Path()), 400);
    }
    std::map<std::string, long long> mapGrown = toMap(engine.fnRows(kCounts));
    for (const auto& before : mapBefore) mapGrown[before.first] -= before.second;
    std::erase_if(mapGrown, [](const auto& entry) { return entry.second == 0; });
    EXPECT_GT(mapGrown.size(), 100u);
    EXPECT_EQ(toMap(engine.fnRows(kDaySums)), mapGrown);
    EXPECT_EQ(toMap(engine.fnRows(kPerDay)), mapPerDay);
  }
}

// Stored days before and on the days of an import: a rule whose stored days
// all lie before its first day here gets its new rows beside them, a stored
// day of the import gets the hits added, stopping at the largest integer.
TEST(ImportEnginesTest, TheHistoryAddsToStoredDaysAndKeepsTheOlderOnes) {
  REQUIRE_PG_SERVER();
  const std::string kStored =
      "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES ('a', '2005-09-27', 5), "
      "('b', '2005-09-28', 9223372036854775806), ('c', '2005-09-30', 7), "
      "('c', '2005-10-01', 1), ('d', '2005-10-02', 3)";
  const std::string strLog =
      LogEntry("28 Sep  105 10:00:00", "a") + LogEntry("28 Sep  105 10:00:01", "b") +
      LogEntry("28 Sep  105 10:00:02", "b") + LogEntry("28 Sep  105 10:00:03", "c") +
      LogEntry("30 Sep  105 10:00:00", "c") + LogEntry("30 Sep  105 10:00:01", "d");
  const std::vector<std::string> vecExpected = {
      "a|2005-09-27|5", "a|2005-09-28|1", "b|2005-09-28|9223372036854775807",
      "c|2005-09-28|1", "c|2005-09-30|8", "c|2005-10-01|1",
      "d|2005-09-30|1", "d|2005-10-02|3"};
  const std::string kSelect = "SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day";
  const zelbrun_test::CTempFolder temp;
  const std::string strFile = (temp.Path() / "statistics.db").string();
  SqliteExec(strFile, ResText("hitbook.sql") + ResText("hitbook-day.sql") + kStored);
  CPgTestDatabase pg;
  pg.Sql(ResText("hitbook-day-postgresql.sql"));
  pg.Sql(kStored);
  EXPECT_EQ(Import(strFile, strLog, temp.Path()), 6);
  EXPECT_EQ(Import(pg.Uri(), strLog, temp.Path()), 6);
  std::vector<std::string> vecFile;
  sqlite3* pDb = nullptr;
  ASSERT_EQ(sqlite3_open(strFile.c_str(), &pDb), SQLITE_OK);
  sqlite3_stmt* pStatement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(pDb, kSelect.c_str(), -1, &pStatement, nullptr), SQLITE_OK);
  while (sqlite3_step(pStatement) == SQLITE_ROW) {
    vecFile.push_back(
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0))) + "|" +
        reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 1)) + "|" +
        std::to_string(sqlite3_column_int64(pStatement, 2)));
  }
  sqlite3_finalize(pStatement);
  sqlite3_close(pDb);
  EXPECT_EQ(vecFile, vecExpected);
  EXPECT_EQ(pg.Sql(kSelect), vecExpected);
}

// What a failed open shows, and a changed table it never leaves.
void ExpectOpenFails(const std::string& strUri, const std::string& strShown,
                     const std::string& strReasonPart, const std::string& strSecret) {
  CRecordingUi ui;
  CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
  state.SetDatabasePath(strUri);
  try {
    state.OpenDatabase();
    ADD_FAILURE() << "opened " << strShown;
  } catch (const CDatabaseFailure& e) {
    EXPECT_EQ(e.m_strMessage,
              "Cannot open statistics database '" + strShown + "'.\nProgram will abort");
    EXPECT_NE(e.m_strReason.find(strReasonPart), std::string::npos) << e.m_strReason;
    EXPECT_EQ(e.m_strReason.find(strSecret), std::string::npos) << e.m_strReason;
  }
}

TEST(ImportEnginesTest, AWrongPasswordFailsTheOpenAndIsNeverShown) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  zelbrun_test::PgSql("postgres",
                      "DO $$BEGIN CREATE ROLE zel_pw LOGIN PASSWORD 'Right1'; "
                      "EXCEPTION WHEN duplicate_object THEN NULL; END$$");
  pg.Sql("GRANT SELECT, INSERT, UPDATE ON Hitbook TO zel_pw");
  const std::string strHost = zelbrun_test::PgHost();
  const std::string strDb = pg.Name();
  ExpectOpenFails("postgresql://zel_pw:Wr0ngPass@" + strHost + "/" + strDb,
                  "postgresql://zel_pw:***@" + strHost + "/" + strDb,
                  "password authentication failed", "Wr0ngPass");
  ExpectOpenFails("postgres://zel_pw@" + strHost + "/" + strDb + "?password=Wr0ngPass",
                  "postgres://zel_pw@" + strHost + "/" + strDb + "?password=***",
                  "password authentication failed", "Wr0ngPass");
  // libpq quotes a token it cannot decode.
  ExpectOpenFails("postgresql://zel_pw:Wr0ng%zzPass@" + strHost + "/" + strDb,
                  "postgresql://zel_pw:***@" + strHost + "/" + strDb, "percent", "Wr0ng");
  ExpectOpenFails(pg.Uri() + "_missing", MaskedDatabaseName(pg.Uri() + "_missing"),
                  "does not exist", "\x01");

  // The right password, written into the URI, counts.
  const zelbrun_test::CTempFolder temp;
  EXPECT_EQ(Import("postgresql://zel_pw:Right1@" + strHost + "/" + strDb,
                   LogEntry("27 Sep  105 20:52:28", "rule"), temp.Path()),
            1);
  EXPECT_EQ(pg.Rows(), std::vector<std::string>{"rule|1|27. Sep 2005 20:52:28 "});
}

TEST(ImportEnginesTest, AMissingTableFailsAtTheFirstHitAndMovesNoMark) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  pg.Sql("ALTER TABLE Hitbook RENAME TO Other; INSERT INTO Other VALUES ('kept', 7, 'x')");
  const zelbrun_test::CTempFolder temp;
  const fs::path log = temp.Path() / "sievra.log";
  CRecordingUi ui;
  CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
  state.SetDatabasePath(pg.Uri());
  state.OpenDatabase();
  std::ofstream(log, std::ios::binary) << LogEntry("27 Sep  105 20:52:28", "rule");
  try {
    state.ProcessLogfile(log.string());
    FAIL() << "no database failure";
  } catch (const CDatabaseFailure& e) {
    EXPECT_EQ(e.m_strMessage, "Error while updating database, program will crash now.");
    EXPECT_NE(e.m_strReason.find("\"hitbook\" does not exist"), std::string::npos) << e.m_strReason;
  }
  EXPECT_EQ(state.GetMark().GetDays(), 0.0);
  EXPECT_EQ(pg.Sql("SELECT * FROM Other"), std::vector<std::string>{"kept|7|x"});
}

// Another host holds the table's lock for nSeconds while this one imports.
struct SLockCase {
  int nHeldSeconds;
  bool bCounts;
};

TEST(ImportEnginesTest, AnImportWaitsUpToTenSecondsForAnotherHostsLock) {
  REQUIRE_PG_SERVER();
  for (const SLockCase c : {SLockCase{2, true}, SLockCase{15, false}}) {
    SCOPED_TRACE(c.nHeldSeconds);
    CPgTestDatabase pg;
    pg.Sql("INSERT INTO Hitbook VALUES ('rule', 1, 'old')");
    PGconn* pHolder = PQconnectdb(pg.Uri().c_str());
    ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK);
    PQclear(PQexec(pHolder, "BEGIN; LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE"));
    std::thread release([pHolder, c] {
      std::this_thread::sleep_for(std::chrono::seconds(c.nHeldSeconds));
      PQclear(PQexec(pHolder, "COMMIT"));
    });
    // Readers are not held up by the lock.
    EXPECT_EQ(pg.Rows(), std::vector<std::string>{"rule|1|old"});
    const zelbrun_test::CTempFolder temp;
    const auto tStart = std::chrono::steady_clock::now();
    std::string strReason;
    try {
      Import(pg.Uri(), LogEntry("27 Sep  105 20:52:28", "rule"), temp.Path());
    } catch (const CDatabaseFailure& e) {
      EXPECT_EQ(e.m_strMessage, "Error while updating database, program will crash now.");
      strReason = e.m_strReason;
    }
    const double dWaited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    release.join();
    PQfinish(pHolder);
    if (c.bCounts) {
      EXPECT_EQ(strReason, "");
      EXPECT_GE(dWaited, 1.5);
      EXPECT_EQ(pg.Rows(), std::vector<std::string>{"rule|2|27. Sep 2005 20:52:28 "});
    } else {
      EXPECT_NE(strReason.find("lock timeout"), std::string::npos) << strReason;
      EXPECT_GE(dWaited, 9.5);
      EXPECT_LT(dWaited, 14.0);
      EXPECT_EQ(pg.Rows(), std::vector<std::string>{"rule|1|old"});
    }
  }
}

// Two processes import into one table at once: the table is as after one
// import and then the other: no hit lost, no rule twice.
TEST(ImportEnginesTest, ImportsOfTwoProcessesAtOnceGiveTheTableOfOneAfterTheOther) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  pg.Sql("INSERT INTO Hitbook VALUES ('shared 0', 100, 'old')");
  constexpr int kRounds = 300;
  std::string strLogs[2];
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kRounds; ++i) {
      strLogs[p] += LogEntry("27 Sep  105 20:52:28", "shared " + std::to_string(i % 10)) +
                    LogEntry("27 Sep  105 20:52:28",
                             "own " + std::to_string(p) + " " + std::to_string(i % 7));
    }
  }
  const zelbrun_test::CTempFolder temps[2];
  int nGo[2];
  ASSERT_EQ(::pipe(nGo), 0);
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = ::fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      char c;
      if (::read(nGo[0], &c, 1) != 1) ::_exit(3);
      try {
        ::_exit(Import(pg.Uri(), strLogs[p], temps[p].Path()) == 2 * kRounds ? 0 : 1);
      } catch (...) {
        ::_exit(2);
      }
    }
  }
  // Both imports start while the table is locked against writers (not
  // against readers), so both have read it before either can write.
  PGconn* pHolder = PQconnectdb(pg.Uri().c_str());
  ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK);
  PQclear(PQexec(pHolder, "BEGIN; LOCK TABLE Hitbook IN EXCLUSIVE MODE"));
  ASSERT_EQ(::write(nGo[1], "gg", 2), 2);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  PQclear(PQexec(pHolder, "COMMIT"));
  PQfinish(pHolder);
  for (const pid_t pid : pids) {
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
  }
  ::close(nGo[0]);
  ::close(nGo[1]);
  std::vector<std::string> vecExpected;
  for (int i = 0; i < 10; ++i) {
    vecExpected.push_back("shared " + std::to_string(i) + "|" +
                          std::to_string(2 * kRounds / 10 + (i == 0 ? 100 : 0)) +
                          "|27. Sep 2005 20:52:28 ");
  }
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 7; ++i) {
      const int nHits = kRounds / 7 + (i < kRounds % 7 ? 1 : 0);
      vecExpected.push_back("own " + std::to_string(p) + " " + std::to_string(i) + "|" +
                            std::to_string(nHits) + "|27. Sep 2005 20:52:28 ");
    }
  }
  std::sort(vecExpected.begin(), vecExpected.end());
  EXPECT_EQ(pg.Rows(), vecExpected);
}

// Every log reaches the server as UTF-8, whatever its code page, so that
// hosts with different code pages share one table: a quote is U+00B0 in each,
// bytes the code page cannot convert are U+FFFD, one for each byte, and the
// same bytes count on the same row at the next import.
TEST(ImportEnginesTest, LogsInEveryCodePageAreStoredAsUtf8) {
  REQUIRE_PG_SERVER();
  using Kind = CCodePage::Kind;
  const struct {
    const char* pszName;
    Kind kind;
    std::string strRule;    // as the log holds it
    std::string strStored;  // as the table holds it
  } cases[] = {
      {"single-byte, read as Latin-1", Kind::SingleByte, "caf\xE9 \"x\" \xB0",
       "caf\xC3\xA9 \xC2\xB0x\xC2\xB0 \xC2\xB0"},
      {"Shift_JIS, a trail byte that is '{'", Kind::ShiftJis, "\x93\xFA\x96\x7B \"q\"",
       "\xE6\x97\xA5\xE6\x9C\xAC \xC2\xB0q\xC2\xB0"},
      {"Shift_JIS, a single 0xB0 is a katakana, not the degree sign", Kind::ShiftJis, "k \xB0",
       "k \xEF\xBD\xB0"},
      {"Shift_JIS, a lead byte without its trail byte", Kind::ShiftJis, "cut \x81 end",
       "cut \xEF\xBF\xBD end"},
      {"Shift_JIS, a byte that begins no character", Kind::ShiftJis, "bad \xFD\xFE",
       "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"GBK", Kind::Gbk, "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"GB18030, a four-byte character", Kind::Gb18030, "g \x81\x30\x81\x30", "g \xC2\x80"},
      {"Big5", Kind::Big5, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"UHC", Kind::Uhc, "\xC7\xD1\xB1\xB9 \"", "\xED\x95\x9C\xEA\xB5\xAD \xC2\xB0"},
  };
  CPgTestDatabase pg;
  const zelbrun_test::CTempFolder temp;
  // A text that no single- or double-byte code page here can hold, stored by
  // a UTF-8 host before the others read the table.
  EXPECT_EQ(Import(pg.Uri(), LogEntry("27 Sep  105 20:52:27", "\xE2\x82\xAC \xF0\x9F\x98\x80"),
                   temp.Path()),
            1);
  std::vector<std::string> vecExpected{"\xE2\x82\xAC \xF0\x9F\x98\x80|1|27. Sep 2005 20:52:27 "};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strLog = LogEntry("27 Sep  105 20:52:28", c.strRule);
    EXPECT_EQ(Import(pg.Uri(), strLog, temp.Path(), c.kind), 1);
    EXPECT_EQ(Import(pg.Uri(), strLog, temp.Path(), c.kind), 1);
    vecExpected.push_back(c.strStored + "|2|27. Sep 2005 20:52:28 ");
  }
  // A UTF-8 host's hit of a rule that a single-byte host stored.
  EXPECT_EQ(Import(pg.Uri(), LogEntry("27 Sep  105 20:52:29", "caf\xC3\xA9 \"x\" \""), temp.Path()),
            1);
  vecExpected[1] = "caf\xC3\xA9 \xC2\xB0x\xC2\xB0 \xC2\xB0|3|27. Sep 2005 20:52:29 ";
  std::sort(vecExpected.begin(), vecExpected.end());
  EXPECT_EQ(pg.Rows(), vecExpected);
}

// Several rows with one rule: hits go to the one with the highest Count, the
// first of equals, and stay there.
TEST(ImportEnginesTest, OfSeveralRowsWithOneRuleTheHighestCountIsCounted) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  pg.Sql(
      "INSERT INTO Hitbook VALUES ('dup', 3, 'a'), ('dup', 9, 'b'), ('dup', NULL, 'c'), "
      "('dup', 9, 'd')");
  const zelbrun_test::CTempFolder temp;
  Import(pg.Uri(), LogEntry("27 Sep  105 20:52:28", "dup"), temp.Path());
  Import(pg.Uri(),
         LogEntry("27 Sep  105 20:52:29", "dup") + LogEntry("27 Sep  105 20:52:30", "dup"),
         temp.Path());
  EXPECT_EQ(pg.Rows(), (std::vector<std::string>{"dup|12|27. Sep 2005 20:52:30 ", "dup|3|a",
                                                 "dup|9|d", "dup|NULL|c"}));
}

// Rows are found again by their place in the table (page and slot): rows far
// into a table of several hundred pages take their hits, and nothing else
// changes. Without ANALYZE the server knows no number of rows beforehand.
TEST(ImportEnginesTest, RowsOnPagesBeyondTheFirst256TakeTheirHits) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  pg.Sql("INSERT INTO Hitbook SELECT 'rule ' || n, n, 'old' FROM generate_series(0, 39999) n");
  const int nPages = std::stoi(pg.Sql("SELECT max((ctid::text::point)[0])::int FROM Hitbook")[0]);
  ASSERT_GT(nPages, 256);
  const zelbrun_test::CTempFolder temp;
  EXPECT_EQ(Import(pg.Uri(),
                   LogEntry("27 Sep  105 20:52:28", "rule 39999") +
                       LogEntry("27 Sep  105 20:52:29", "rule 0") +
                       LogEntry("27 Sep  105 20:52:30", "rule 30000") +
                       LogEntry("27 Sep  105 20:52:31", "rule 39999") +
                       LogEntry("27 Sep  105 20:52:32", "rule 40000"),
                   temp.Path()),
            5);
  EXPECT_EQ(pg.Sql("SELECT Regel || '|' || Count || '|' || MRU FROM Hitbook WHERE MRU <> 'old' "
                   "ORDER BY Regel"),
            (std::vector<std::string>{
                "rule 0|1|27. Sep 2005 20:52:29 ", "rule 30000|30001|27. Sep 2005 20:52:30 ",
                "rule 39999|40001|27. Sep 2005 20:52:31 ", "rule 40000|1|27. Sep 2005 20:52:32 "}));
  EXPECT_EQ(pg.Sql("SELECT count(*) || '|' || sum(Count) FROM Hitbook"),
            (std::vector<std::string>{"40001|" + std::to_string(39999LL * 40000 / 2 + 5)}));
}

// The commit protocol on a server: the commit number is the transaction's id,
// which a next run asks the server about.
// The log and settings of the commit tests: three entries of two rules.
TEST(ImportEnginesTest, BytesThatAreNoUtf8CharacterAreStoredAsReplacementCharacters) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  const zelbrun_test::CTempFolder temp;
  const std::string strBad = "bad\xFF rule \xC0\x80 \xED\xA0\x80 \xE2\x82 end \xF0\x9F\x98\x80";
  const std::string strStored =
      "bad\xEF\xBF\xBD rule \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
      "\xEF\xBF\xBD\xEF\xBF\xBD end \xF0\x9F\x98\x80";
  EXPECT_EQ(Import(pg.Uri(), LogEntry("27 Sep  105 20:52:28", strBad), temp.Path()), 1);
  EXPECT_EQ(Import(pg.Uri(), LogEntry("27 Sep  105 20:52:29", strBad), temp.Path()), 1);
  EXPECT_EQ(pg.Rows(), std::vector<std::string>{strStored + "|2|27. Sep 2005 20:52:29 "});
}

// The connection is lost in the middle of an import (its session ended by the
// server while it waits for another host's lock): a database failure, the
// table as before, the mark not moved.
TEST(ImportEnginesTest, AServerThatCannotBeReachedFailsTheOpen) {
  const zelbrun_test::CTempFolder temp;
  std::string strEmptyFolder;
  for (const char ch : temp.Path().string()) {
    strEmptyFolder += ch == '/' ? std::string("%2F") : std::string(1, ch);
  }
  const struct {
    std::string strUri;
    const char* pszReason;
  } cases[] = {
      {"postgresql://zel:S3cret@127.0.0.1:1/stats?connect_timeout=3", "Connection refused"},
      {"postgresql://zel:S3cret@" + strEmptyFolder + "/stats", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strUri);
    ExpectOpenFails(c.strUri, MaskedDatabaseName(c.strUri), c.pszReason, "S3cret");
  }
}

// IsCommitted tells a committed transaction from one rolled back, and will
// not guess while one is still running.
}  // namespace
