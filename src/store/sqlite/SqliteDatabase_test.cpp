/*
 * Runs the database layer against real SQLite files, and in places against an in-memory database.
 * Before each fixture test SetUp creates stats.db with an empty Hitbook table. The helpers talk to
 * the engine directly on connections of their own, so they show what another program would see of
 * the file, such as its rows and its write lock. The tests go through opening, error codes,
 * closing, binding, SQL functions and exhausted memory.
 */
#include "store/sqlite/SqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The test framework builds a new fixture for each test, so a test may change stats.db without
// affecting the next one.
class SqliteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body. With an empty folder name the path below would
    // become "/stats.db", at the root of the file system.
    ASSERT_FALSE(m_temp.Path().empty());
    m_strDir = m_temp.Path().string();
    m_strPath = m_strDir + "/stats.db";
    CreateDatabase(m_strPath, "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  }

  // Creates the file if it is missing and otherwise adds to it, which lets a test put a second
  // table into stats.db. A failed ASSERT leaves only this function, not the test that called it.
  static void CreateDatabase(const std::string& strPath, const char* pSql) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, pSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(pDb);
    sqlite3_close(pDb);
  }

  // The number of rows of Hitbook as another connection sees them.
  int CountRows() const {
    sqlite3* pDb = nullptr;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The flags
    // lack SQLITE_OPEN_CREATE, so the check itself cannot create a missing file.
    EXPECT_EQ(sqlite3_open_v2(m_strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(pDb, "SELECT count(*) FROM Hitbook", -1, &pStatement, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(pStatement), SQLITE_ROW);
    const int nRows = sqlite3_column_int(pStatement, 0);
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return nRows;
  }

  // True when another connection can take the write lock without waiting.
  bool CanWriteNow() const {
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open_v2(m_strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE asks for the write lock without touching a table. This connection sets no
    // busy timeout, so a lock held elsewhere fails it at once.
    const bool bFree = sqlite3_exec(pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(pDb);  // rolls back
    return bFree;
  }

  zelbrun_test::CTempFolder m_temp;
  std::string m_strDir;
  std::string m_strPath;
};

TEST_F(SqliteDatabaseTest, OpenFailsWithoutCreatingAnything) {
  const std::string strNotADatabase = m_strDir + "/notes.txt";
  // The text is longer than the 100-byte header of an SQLite file, so its content is what gets it
  // refused. The temporary stream closes the file at the end of the statement, before any open.
  std::ofstream(strNotADatabase) << "This is not a database, it is a text file long enough to "
                                    "hold a header of one hundred bytes and then some more.\n";
  fs::create_directory(m_strDir + "/folder");
  struct Case {
    std::string strPath;
    int nPrimaryCode;
  };
  const Case cases[] = {
      {m_strDir + "/missing.db", SQLITE_CANTOPEN},
      {m_strDir + "/no-such-folder/stats.db", SQLITE_CANTOPEN},
      {m_strDir + "/folder", SQLITE_CANTOPEN},
      {strNotADatabase, SQLITE_NOTADB},
      {"", SQLITE_CANTOPEN},
      // A name the engine would otherwise read as a URI naming an in-memory
      // database.
      {"file::memory:", SQLITE_CANTOPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strPath);
    CSqliteDatabase db;
    try {
      db.Open(c.strPath);
      ADD_FAILURE() << "the open succeeded";
    } catch (const CSqliteException& e) {
      // The exception carries an extended code, and the cases name primary ones:
      // SQLITE_CANTOPEN_ISDIR, for example, is 526, and 526 & 0xFF is 14, SQLITE_CANTOPEN.
      EXPECT_EQ(e.m_nEngineCode & 0xFF, c.nPrimaryCode) << e.what();
      EXPECT_FALSE(e.m_strEngineMessage.empty());
    }
    EXPECT_FALSE(db.IsOpen());
  }
  // A failed open must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(m_strDir + "/missing.db"));
}

// A Microsoft Access file where the statistics database should be: the open
// fails as for any other file, and the reason names Access; the file is left
// exactly as it was.
TEST_F(SqliteDatabaseTest, AccessFileIsNamedInTheReason) {
  using namespace std::string_literals;
  const std::string strPage(2048 - 20, '\x5a');
  struct Case {
    const char* pszName;
    std::string strBytes;
    bool bAccess;
  };
  // The s suffix keeps the NUL bytes, at which a plain literal would end. In "shifted.mdb" the 15
  // bytes from offset 4 are " Standard Jet D", which is neither name; "short.mdb" has 4 + 12 = 16
  // bytes, fewer than the 19 needed.
  const Case cases[] = {
      {"jet.mdb", "\0\1\0\0Standard Jet DB\0\1\0\0\0"s + strPage, true},
      {"ace.accdb", "\0\1\0\0Standard ACE DB\0\2\0\0\0"s + strPage, true},
      // The format name alone, or at another place, is no Access header.
      {"text.mdb", "Standard Jet DB and more text, long enough for a header. "s + strPage, false},
      {"shifted.mdb", "\0\1\0\0 Standard Jet DB\0\1\0\0"s + strPage, false},
      {"other-version.mdb", "\0\2\0\0Standard Jet DB\0\1\0\0\0"s + strPage, false},
      {"short.mdb", "\0\1\0\0Standard Jet"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string strPath = m_strDir + "/" + c.pszName;
    zelbrun_test::WriteBytes(strPath, c.strBytes);
    // Both ways to open must give the same reason, and neither may alter the file.
    for (const bool bReadOnly : {false, true}) {
      CSqliteDatabase db;
      try {
        bReadOnly ? db.OpenReadOnly(strPath) : db.Open(strPath);
        ADD_FAILURE() << "the open succeeded";
      } catch (const CSqliteException& e) {
        EXPECT_EQ(e.m_nEngineCode & 0xFF, SQLITE_NOTADB) << e.what();
        // The Access reason is appended, so the engine's own text comes first in every case.
        EXPECT_TRUE(e.m_strEngineMessage.starts_with("file is not a database"))
            << e.m_strEngineMessage;
        const bool bNamed = e.m_strEngineMessage.find("Microsoft Access") != std::string::npos;
        EXPECT_EQ(bNamed, c.bAccess) << e.m_strEngineMessage;
        if (c.bAccess) {
          EXPECT_EQ(e.m_strEngineMessage, "file is not a database"s + kAccessDatabaseReason);
        }
      }
    }
    EXPECT_EQ(zelbrun_test::ReadBytes(strPath), c.strBytes);
    EXPECT_FALSE(fs::exists(strPath + "-journal"));
  }
}

TEST_F(SqliteDatabaseTest, MemoryNameOpensAnEmptyDatabaseInMemory) {
  CSqliteDatabase db;
  db.Open(":memory:");
  EXPECT_TRUE(db.IsOpen());
  db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  SSqliteColumnInfo info;
  EXPECT_TRUE(db.GetColumnInfo("Hitbook", "Regel", info));
  // The name must not have been taken for a file in the working directory.
  EXPECT_FALSE(fs::exists(":memory:"));
}

// A function gives what its callback makes of its arguments while it lives;
// a callback that throws fails the statement, and the engine forgets the
// function with its object.
TEST(SqliteFunctionTest, GivesItsValuesWhileItLives) {
  // Declared before the function object, which refers to it until its own destructor has run.
  CSqliteDatabase db;
  db.Open(":memory:");
  db.Execute("CREATE TABLE t (a, b)");
  // The callback returns a view of this text, so it has to outlive the statements that call the
  // function.
  const std::string strText = "text of 7";
  {
    const CSqliteFunction function(db, "pick", [&](std::int64_t a, std::int64_t b) {
      if (a < 0) throw std::runtime_error("no such row");
      SSqliteFunctionValue value;
      if (b == 0) {
        value.type = SqliteColumnType::Integer;
        value.nInteger = a * 10;
      } else if (b == 1) {
        value.type = SqliteColumnType::Text;
        value.strText = strText;
      }
      return value;
    });
    // pick(7, 0) gives 7 * 10 = 70 and pick(7, 1) the text. For b = 2 the callback leaves the
    // value at its default type, so the second row starts with NULL.
    db.Execute("INSERT INTO t VALUES (pick(7, 0), pick(7, 1)), (pick(7, 2), 'x')");
    // Declared after the function and so destroyed before it; a statement still on a row would
    // keep the engine from removing the function.
    CSqliteStatement select(db, "SELECT a, typeof(a), b FROM t ORDER BY rowid");
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.GetInt64(0), 70);
    EXPECT_EQ(select.GetText(2), strText);
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.GetText(1), "null");
    // The callback's std::runtime_error does not arrive as such: the engine reports a failed
    // statement, and Execute throws that as its own exception.
    EXPECT_THROW(db.Execute("UPDATE t SET a = pick(-1, 0)"), CSqliteException);
  }
  // The name is unknown to the engine by now, so this fails before any row is touched.
  EXPECT_THROW(db.Execute("UPDATE t SET a = pick(1, 0)"), CSqliteException);
  CSqliteStatement count(db, "SELECT count(*) FROM t WHERE a = 70");
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.GetInt64(0), 1);  // the failed updates changed nothing
}

TEST_F(SqliteDatabaseTest, BackslashesSeparateFolders) {
  fs::create_directory(m_strDir + "/sub");
  CreateDatabase(m_strDir + "/sub/other.db", "CREATE TABLE Marker (x)");
  std::string strPath = m_strDir + "\\sub\\other.db";
  CSqliteDatabase db;
  db.Open(strPath);
  ASSERT_TRUE(db.IsOpen());
  SSqliteColumnInfo info;
  // Open creates nothing, so finding Marker shows that the existing file in the subfolder was
  // reached through the backslashes.
  EXPECT_TRUE(db.GetColumnInfo("Marker", "x", info));
}

TEST_F(SqliteDatabaseTest, FailuresCarryTheEngineCodeAndText) {
  CSqliteDatabase db;
  db.Open(m_strPath);
  try {
    db.Execute("UPDATE NoSuchTable SET x = 1");
    ADD_FAILURE() << "no exception";
  } catch (const CSqliteException& e) {
    EXPECT_EQ(e.m_nEngineCode, SQLITE_ERROR);
    EXPECT_NE(e.m_strEngineMessage.find("no such table: NoSuchTable"), std::string::npos)
        << e.m_strEngineMessage;
  }
  // The trigger lets the insert be prepared without error and fail only when it runs, which tests
  // the path through Step after the one through Execute.
  db.Execute("CREATE TRIGGER Refuse BEFORE INSERT ON Hitbook BEGIN SELECT RAISE(ABORT, 'no'); END");
  try {
    CSqliteStatement insert(db, "INSERT INTO Hitbook VALUES ('a', 1, 'b')");
    insert.Step();
    ADD_FAILURE() << "no exception";
  } catch (const CSqliteException& e) {
    // Compared without a mask: it passes only if extended codes are switched on, since the primary
    // code would be SQLITE_CONSTRAINT. The text "no" shows that the message survives the reset in
    // Step.
    EXPECT_EQ(e.m_nEngineCode, SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(e.m_strEngineMessage, "no");
  }
}

TEST_F(SqliteDatabaseTest, CloseRollsBackAndToleratesAnything) {
  CSqliteDatabase db;
  db.Close();  // never opened
  EXPECT_FALSE(db.IsOpen());
  EXPECT_THROW(db.Execute("SELECT 1"), CSqliteException);

  db.Open(m_strPath);
  db.Execute("BEGIN IMMEDIATE");
  db.Execute("INSERT INTO Hitbook VALUES ('a', 1, 'b')");
  EXPECT_TRUE(db.InTransaction());
  // A statement still prepared must not keep the transaction (and its lock)
  // alive past the close.
  CSqliteStatement select(db, "SELECT * FROM Hitbook");
  // Leaves the statement in the middle of its run, the case in which the engine keeps the
  // connection alive after the close.
  EXPECT_TRUE(select.Step());
  // Shows that the lock is really held, without which the check after the close would prove
  // nothing.
  EXPECT_FALSE(CanWriteNow());
  db.Close();
  EXPECT_TRUE(CanWriteNow());
  EXPECT_FALSE(db.IsOpen());
  EXPECT_FALSE(db.InTransaction());
  // The inserted row is gone, so the close rolled back and did not commit.
  EXPECT_EQ(CountRows(), 0);
  db.Close();  // twice
}

TEST_F(SqliteDatabaseTest, OpenAgainSwitchesDatabases) {
  const std::string strOther = m_strDir + "/other.db";
  CreateDatabase(strOther, "CREATE TABLE Other (y)");
  CSqliteDatabase db;
  db.Open(m_strPath);
  db.Open(strOther);
  SSqliteColumnInfo info;
  EXPECT_TRUE(db.GetColumnInfo("Other", "y", info));
  // Hitbook exists only in the first file; not finding it shows that the second open replaced the
  // connection.
  EXPECT_FALSE(db.GetColumnInfo("Hitbook", "Regel", info));
}

TEST_F(SqliteDatabaseTest, StatementsBindAndReadValues) {
  CSqliteDatabase db;
  db.Open(m_strPath);
  CSqliteStatement insert(db, "INSERT INTO Hitbook (Regel, Count, MRU) VALUES (?, ?, ?)");
  const std::string strWithNul("a\0b\xB0", 4);  // not UTF-8, with a NUL: kept byte for byte
  insert.BindText(1, strWithNul);
  // 2147483648 is 2^31, one more than a signed 32-bit integer holds, so a value cut to 32 bits
  // would show below.
  insert.BindInt64(2, 2147483648LL);
  // An empty text has to come back as Text and not as NULL, which the type check of column 2
  // verifies.
  insert.BindText(3, "");
  EXPECT_FALSE(insert.Step());
  insert.Reset();
  EXPECT_FALSE(insert.Step());  // the bound values stay for a second run

  CSqliteStatement select(db, "SELECT Regel, Count, MRU, NULL, 1.5 FROM Hitbook");
  for (int nRow = 0; nRow < 2; ++nRow) {
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.GetColumnType(0), CSqliteStatement::ColumnType::Text);
    EXPECT_EQ(select.GetText(0), strWithNul);
    EXPECT_EQ(select.GetColumnType(1), CSqliteStatement::ColumnType::Integer);
    EXPECT_EQ(select.GetInt64(1), 2147483648LL);
    EXPECT_EQ(select.GetColumnType(2), CSqliteStatement::ColumnType::Text);
    EXPECT_EQ(select.GetColumnType(3), CSqliteStatement::ColumnType::Null);
    EXPECT_EQ(select.GetColumnType(4), CSqliteStatement::ColumnType::Float);
  }
  EXPECT_FALSE(select.Step());
  // The syntax error already appears when the statement is prepared, so the constructor throws.
  EXPECT_THROW(CSqliteStatement(db, "SELEKT 1"), CSqliteException);
}

TEST_F(SqliteDatabaseTest, ColumnInfoAndEncoding) {
  CreateDatabase(m_strPath, "CREATE TABLE Typed (a VARCHAR(10) COLLATE NOCASE, b)");
  CSqliteDatabase db;
  db.Open(m_strPath);
  SSqliteColumnInfo info;
  ASSERT_TRUE(db.GetColumnInfo("Typed", "a", info));
  EXPECT_EQ(info.declaredType, "VARCHAR(10)");
  EXPECT_EQ(info.collation, "NOCASE");
  // Column b has no declared type or collation, so the type comes back empty, replacing the
  // earlier one in info, and the collation is the engine's default.
  ASSERT_TRUE(db.GetColumnInfo("typed", "B", info));  // names without regard to case
  EXPECT_EQ(info.declaredType, "");
  EXPECT_EQ(info.collation, "BINARY");
  EXPECT_FALSE(db.GetColumnInfo("Typed", "c", info));
  EXPECT_EQ(db.GetTextEncoding(), "UTF-8");
}

TEST_F(SqliteDatabaseTest, ExhaustedMemoryIsBadAlloc) {
  CSqliteDatabase db;
  db.Open(m_strPath);
  // Let the engine have little more than it holds now.
  const sqlite3_int64 nOldLimit = sqlite3_hard_heap_limit64(sqlite3_memory_used() + 100000);
  // The blob of 50,000,000 bytes cannot fit into the 100,000 bytes of headroom. EXPECT rather than
  // ASSERT makes sure that the next line still runs after a failure.
  EXPECT_THROW(db.Execute("SELECT length(randomblob(50000000))"), std::bad_alloc);
  // The limit holds for the whole process, so leaving it in place would make later tests fail.
  sqlite3_hard_heap_limit64(nOldLimit);
  // The same statement now succeeds: the limit alone caused the failure, and the connection is
  // still usable after it.
  db.Execute("SELECT length(randomblob(50000000))");
}

}  // namespace
