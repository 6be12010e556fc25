// Test support (header only, never part of the library): a fresh database
// with the Hitbook table of res/hitbook-postgresql.sql on the private test
// server that scripts/pg-test-cluster.sh starts (its folder in
// ZELBRUN_PG_DIR), and plain SQL on it through a connection of its own.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelbrun_test {

// The test server's socket folder, percent-encoded for a URI host; empty
// when no test server runs.
inline std::string PgHost() {
  const char* pszDir = std::getenv("ZELBRUN_PG_DIR");
  std::string strHost;
  for (const char* p = pszDir ? pszDir : ""; *p; ++p) {
    strHost += *p == '/' ? std::string("%2F") : std::string(1, *p);
  }
  return strHost;
}

// Runs statements as the superuser on database strDb; returns the rows of
// the last one, each as its fields joined by '|' ("NULL" for an empty one).
inline std::vector<std::string> PgSql(const std::string& strDb, const std::string& strSql) {
  PGconn* pConn = PQconnectdb(("postgresql://postgres@" + PgHost() + "/" + strDb).c_str());
  EXPECT_EQ(PQstatus(pConn), CONNECTION_OK) << PQerrorMessage(pConn);
  PGresult* pResult = PQexec(pConn, strSql.c_str());
  const ExecStatusType status = PQresultStatus(pResult);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << strSql << ": " << PQresultErrorMessage(pResult);
  std::vector<std::string> vecRows;
  for (int i = 0; i < PQntuples(pResult); ++i) {
    std::string strRow;
    for (int j = 0; j < PQnfields(pResult); ++j) {
      if (j > 0) strRow += '|';
      strRow += PQgetisnull(pResult, i, j) ? "NULL" : PQgetvalue(pResult, i, j);
    }
    vecRows.push_back(strRow);
  }
  PQclear(pResult);
  PQfinish(pConn);
  return vecRows;
}

// A database of its own with an empty Hitbook table; dropped at the end.
class CPgTestDatabase {
 public:
  CPgTestDatabase() {
    static std::atomic<int> nNext{0};
    m_strName = "zt_" + std::to_string(::getpid()) + "_" + std::to_string(nNext++);
    PgSql("postgres", "CREATE DATABASE " + m_strName + " TEMPLATE template0 ENCODING 'UTF8'");
    std::ifstream file(ZELBRUN_RES_DIR "/hitbook-postgresql.sql");
    std::stringstream sql;
    sql << file.rdbuf();
    EXPECT_FALSE(sql.str().empty());
    PgSql(m_strName, sql.str());
  }
  ~CPgTestDatabase() {
    PgSql("postgres", "DROP DATABASE IF EXISTS " + m_strName + " WITH (FORCE)");
  }
  CPgTestDatabase(const CPgTestDatabase&) = delete;
  CPgTestDatabase& operator=(const CPgTestDatabase&) = delete;

  const std::string& Name() const { return m_strName; }
  std::string Uri(const std::string& strUserInfo = "postgres") const {
    return "postgresql://" + strUserInfo + "@" + PgHost() + "/" + m_strName;
  }
  std::vector<std::string> Sql(const std::string& strSql) const { return PgSql(m_strName, strSql); }
  // The rows as "Regel|Count|MRU", sorted.
  std::vector<std::string> Rows() const {
    std::vector<std::string> vecRows = Sql("SELECT Regel, Count, MRU FROM Hitbook");
    std::sort(vecRows.begin(), vecRows.end());
    return vecRows;
  }

 private:
  std::string m_strName;
};

}  // namespace zelbrun_test
