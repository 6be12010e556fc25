// Test support (header only, never part of the library): the rows of the
// table Hitbook read by plain SQL through a connection of their own, so that
// a test sees what any other program sees, and (POSIX) the journal of an
// import killed in the middle of its write.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/sqlite/SqliteDatabase.h"
#endif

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

#if !defined(_WIN32)
// Leaves the journal of an import killed in the middle of its write beside
// strPath: a child process begins a transaction (journal_mode DELETE, a cache
// of a few pages, so changed pages reach the file itself), changes every row
// and adds many, and is killed with SIGKILL before it commits.
inline void LeaveHotJournal(const std::string& strPath) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    CSqliteDatabase db;
    db.Open(strPath);
    db.Execute("PRAGMA journal_mode=DELETE");
    db.Execute("PRAGMA cache_size=4");
    db.Execute("BEGIN IMMEDIATE");
    db.Execute("UPDATE Hitbook SET Count = 999999");
    db.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO Hitbook SELECT 'killed ' || i || printf('%.200c', 'x'), 1, 'x' FROM n");
    [[maybe_unused]] const ssize_t nWritten = ::write(fds[1], "w", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  char c = 0;
  const ssize_t nRead = ::read(fds[0], &c, 1);
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  ASSERT_EQ(nRead, 1) << "the writing child failed";
  ASSERT_TRUE(WIFSIGNALED(nStatus));
  std::ifstream journal(strPath + "-journal", std::ios::binary);
  ASSERT_TRUE(journal.good()) << "no journal left";
}

#endif

}  // namespace zelbrun_test
