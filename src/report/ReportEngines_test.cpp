// The report's cases against the test PostgreSQL server (label "pg"): the
// same table of cases as on SQLite, and a read beside an import's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "report/ReportTestSupport.h"
#include "store/RuleCounts.h"
#include "store/pg/PgTestSupport.h"

using namespace zelbrun_test;

namespace {

std::string Literal(const std::optional<std::string>& strText) {
  if (!strText) return "NULL";
  std::string strOut = "'";
  for (const char c : *strText) {
    if (c == '\'') strOut += '\'';
    strOut += c;
  }
  return strOut + "'";
}

void FillPg(const CPgTestDatabase& pg, const std::vector<SCaseRow>& vecRows) {
  if (vecRows.empty()) return;
  std::string strSql = "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ";
  for (std::size_t i = 0; i < vecRows.size(); ++i) {
    const SCaseRow& row = vecRows[i];
    if (i > 0) strSql += ", ";
    strSql += "(" + Literal(row.rule) + ", " +
              (row.count ? std::to_string(*row.count) : std::string("NULL")) + ", " +
              Literal(row.mru) + ")";
  }
  pg.Sql(strSql);
}

std::vector<SReportCase> ServerCases() {
  std::vector<SReportCase> vecCases;
  for (SReportCase& reportCase : ReportCases()) {
    if (reportCase.bValidUtf8) vecCases.push_back(std::move(reportCase));
  }
  return vecCases;
}

class ReportPgCaseTest : public ::testing::TestWithParam<SReportCase> {};

TEST_P(ReportPgCaseTest, EveryFormatSaysWhatTheTableHolds) {
  ASSERT_FALSE(PgHost().empty()) << "ZELBRUN_PG_DIR names no test server";
  CPgTestDatabase pg;
  FillPg(pg, GetParam().rows);
  CheckReportCase(GetParam(), pg.Uri());
}

INSTANTIATE_TEST_SUITE_P(Postgres, ReportPgCaseTest, ::testing::ValuesIn(ServerCases()),
                         [](const auto& info) { return info.param.name; });

// An import on another host holds its table lock for its whole transaction;
// the report reads meanwhile without waiting, and afterwards leaves no lock
// that an import would wait for.
TEST(ReportPgTest, ReadsBesideAnImportAndKeepsNoLock) {
  ASSERT_FALSE(PgHost().empty()) << "ZELBRUN_PG_DIR names no test server";
  CPgTestDatabase pg;
  FillPg(pg, {{"Viagra", 4, "01. Dec 2026 00:00:00 "}});
  PGconn* pImport = PQconnectdb(pg.Uri().c_str());
  ASSERT_EQ(PQstatus(pImport), CONNECTION_OK);
  PQclear(PQexec(pImport, "BEGIN"));
  PGresult* pLock = PQexec(pImport, "LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE");
  EXPECT_EQ(PQresultStatus(pLock), PGRES_COMMAND_OK);
  PQclear(pLock);
  PQclear(PQexec(pImport, "UPDATE Hitbook SET Count = 5"));

  const auto start = std::chrono::steady_clock::now();
  const std::vector<SRuleCount> vecRows = ReadRuleCounts(pg.Uri());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(vecRows.size(), 1u);
  EXPECT_EQ(vecRows[0].count, 4);  // the import has not committed
  PQclear(PQexec(pImport, "COMMIT"));

  // Nothing of the report's is left on the server: no session, no lock.
  EXPECT_EQ(pg.Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND pid <> pg_backend_pid() AND pid <> " +
                   std::to_string(PQbackendPID(pImport))),
            std::vector<std::string>{"0"});
  PQfinish(pImport);
  EXPECT_EQ(ReadRuleCounts(pg.Uri())[0].count, 5);
}

TEST(ReportPgTest, ReadsOnlyAndMasksThePassword) {
  ASSERT_FALSE(PgHost().empty()) << "ZELBRUN_PG_DIR names no test server";
  CPgTestDatabase pg;
  FillPg(pg, {{"Viagra", 4, "01. Dec 2026 00:00:00 "}});
  // A role that may only read, with a password: the report needs no more.
  pg.Sql(
      "DROP ROLE IF EXISTS zelbrun_reader; CREATE ROLE zelbrun_reader LOGIN PASSWORD 'pw'; "
      "GRANT SELECT ON Hitbook TO zelbrun_reader");
  const SRunResult ok =
      RunReportWith({"--database", pg.Uri("zelbrun_reader:pw"), "--format", "csv"});
  EXPECT_EQ(ok.nExit, 0) << ok.strErr;
  EXPECT_EQ(ParseCsv(ok.strOut).size(), 2u);
  pg.Sql("DROP TABLE Hitbook");
  const SRunResult failed = RunReportWith({"--database", pg.Uri("zelbrun_reader:pw")});
  EXPECT_EQ(failed.nExit, kReportExitFailure);
  EXPECT_NE(failed.strErr.find("zelbrun_reader:***@"), std::string::npos) << failed.strErr;
  EXPECT_NE(failed.strErr.find("hitbook"), std::string::npos) << failed.strErr;
  pg.Sql("DROP OWNED BY zelbrun_reader; DROP ROLE zelbrun_reader");
}

TEST(ReportPgTest, ShowsTheHistoryAsOnSqlite) {
  ASSERT_FALSE(PgHost().empty()) << "ZELBRUN_PG_DIR names no test server";
  CPgTestDatabase pg;
  FillPg(pg, HistoryCaseRows());
  const SRunResult before = RunReportWith({"--since", "2026-12-01", "--database", pg.Uri()});
  EXPECT_EQ(before.nExit, 1);
  EXPECT_NE(before.strErr.find("hitbook-day-postgresql.sql"), std::string::npos) << before.strErr;
  pg.Sql(ResScript("hitbook-day-postgresql.sql"));
  pg.Sql(kHistoryCaseInsert);
  CheckHistoryCase(pg.Uri());
}

}  // namespace
