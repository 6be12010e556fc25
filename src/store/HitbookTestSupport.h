// Test support (header only, never part of the library): the rows of the
// table Hitbook read by plain SQL through a connection of their own, so that
// a test sees what any other program sees.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace zelbrun_test {

// One row's texts as the engine gives them; "NULL" for an empty field.
struct SHitbookRow {
  std::string strRegel;
  std::string strCount;
  std::string strMru;
};

// Every row of Hitbook in rowid order; none when the table cannot be read.
// The connection may write, so that it rolls back what a killed process left
// in a hot journal before it reads, as any next user of the file does.
inline std::vector<SHitbookRow> ReadHitbook(const std::string& strDatabasePath) {
  std::vector<SHitbookRow> vecRows;
  sqlite3* pDb = nullptr;
  EXPECT_EQ(sqlite3_open_v2(strDatabasePath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK)
      << strDatabasePath;
  sqlite3_stmt* pStatement = nullptr;
  sqlite3_prepare_v2(pDb,
                     "SELECT ifnull(Regel, 'NULL'), ifnull(Count, 'NULL'), ifnull(MRU, 'NULL') "
                     "FROM Hitbook ORDER BY rowid",
                     -1, &pStatement, nullptr);
  while (pStatement != nullptr && sqlite3_step(pStatement) == SQLITE_ROW) {
    const auto Text = [pStatement](int n) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, n)),
                         sqlite3_column_bytes(pStatement, n));
    };
    vecRows.push_back({Text(0), Text(1), Text(2)});
  }
  sqlite3_finalize(pStatement);
  sqlite3_close(pDb);
  return vecRows;
}

// The rows as "Regel|Count|MRU".
inline std::vector<std::string> HitbookRows(const std::string& strDatabasePath) {
  std::vector<std::string> vecRows;
  for (const SHitbookRow& row : ReadHitbook(strDatabasePath)) {
    vecRows.push_back(row.strRegel + "|" + row.strCount + "|" + row.strMru);
  }
  return vecRows;
}

}  // namespace zelbrun_test
