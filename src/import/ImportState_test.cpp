#include "import/ImportState.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "import/ImportTestSupport.h"
#include "import/LogReader.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"

namespace fs = std::filesystem;

namespace {

using zelbrun_test::CRecordingUi;
using zelbrun_test::LogEntry;
using zelbrun_test::SAbortedForTest;

struct Row {
  std::string regel;
  long long count;
  std::string mru;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << "{" << row.regel << ", " << row.count << ", " << row.mru << "}";
}

class ImportStateTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dir =
        fs::temp_directory_path() / ("zelbrun-import-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_database = m_dir / "statistics.db";
    Sql("CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)");
    m_state.m_strDatabasePath = m_database.string();
    m_state.OpenDatabase();
  }
  void TearDown() override {
    m_state.CloseDatabase();
    fs::remove_all(m_dir);
  }

  void Sql(const std::string& strSql) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &pDb), SQLITE_OK);
    char* pszError = nullptr;
    int nResult = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError);
    EXPECT_EQ(nResult, SQLITE_OK) << (pszError ? pszError : "");
    sqlite3_free(pszError);
    sqlite3_close(pDb);
  }

  std::vector<Row> Rows() {
    std::vector<Row> rows;
    sqlite3* pDb = nullptr;
    sqlite3_open(m_database.c_str(), &pDb);
    sqlite3_stmt* pStmt = nullptr;
    sqlite3_prepare_v2(pDb, "SELECT Regel, Count, MRU FROM Hitbook ORDER BY rowid", -1, &pStmt,
                       nullptr);
    while (pStmt && sqlite3_step(pStmt) == SQLITE_ROW) {
      auto text = [pStmt](int n) {
        const unsigned char* p = sqlite3_column_text(pStmt, n);
        return p ? std::string(reinterpret_cast<const char*>(p)) : std::string("<null>");
      };
      rows.push_back({text(0), sqlite3_column_int64(pStmt, 1), text(2)});
    }
    sqlite3_finalize(pStmt);
    sqlite3_close(pDb);
    return rows;
  }

  std::string WriteLog(const std::string& strContent, const char* pszName = "sievra.log") {
    fs::path log = m_dir / pszName;
    std::ofstream(log, std::ios::binary) << strContent;
    return log.string();
  }

  void SetMark(const char* pszText) { ASSERT_TRUE(m_state.m_dtLastDate.Parse(pszText)); }

  fs::path m_dir;
  fs::path m_database;
  CRecordingUi m_ui;
  CImportState m_state{m_ui, CCodePage(CCodePage::Kind::Utf8)};
};

TEST_F(ImportStateTest, CountsEntriesAndMovesTheMarkToTheLastCountedEntry) {
  std::string strLog = "POP3 session opened\n" + LogEntry("27 Sep  105 20:52:28", "Subject cheap") +
                       "unrelated line\n" + LogEntry("27 Sep  105 20:52:30", "From spammer") +
                       LogEntry("28 Sep  105 08:00:00", "Subject cheap");
  m_state.ProcessLogfile(WriteLog(strLog));

  EXPECT_EQ(Rows(), (std::vector<Row>{{"Subject cheap", 2, "28. Sep 2005 08:00:00 "},
                                      {"From spammer", 1, "27. Sep 2005 20:52:30 "}}));
  EXPECT_EQ(m_state.m_dtLastDate.Format("%d. %b %Y  %H:%M:%S"), "28. Sep 2005  08:00:00");
  EXPECT_EQ(m_ui.m_nBegun, 1);
  EXPECT_EQ(m_ui.m_nEnded, 1);
  EXPECT_TRUE(m_ui.m_vecAborts.empty());
}

TEST_F(ImportStateTest, PassesOverEntriesBeforeTheMarkAndCountsTheOneAtIt) {
  SetMark("27. Sep 2005  20:52:28");
  std::string strLog = LogEntry("27 Sep  105 20:52:27", "earlier") +
                       LogEntry("27 Sep  105 20:52:28", "at the mark") +
                       LogEntry("01 Jan  100 00:00:00", "much earlier than the last counted") +
                       LogEntry("27 Sep  105 20:52:29", "later");
  m_state.ProcessLogfile(WriteLog(strLog));
  EXPECT_EQ(Rows(), (std::vector<Row>{{"at the mark", 1, "27. Sep 2005 20:52:28 "},
                                      {"later", 1, "27. Sep 2005 20:52:29 "}}));
}

TEST_F(ImportStateTest, InvalidDateIsNeverPassedOverAndBecomesTheMark) {
  SetMark("27. Sep 2005  20:52:28");
  std::string strLog = LogEntry("31 Feb  105 10:00:00", "bad date") +
                       LogEntry("01 Jan  100 00:00:00", "earlier than 2005 but after the bad date");
  m_state.ProcessLogfile(WriteLog(strLog));
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"bad date", 1, "31. Feb 2005 10:00:00 "}));
  // The bad date left the mark invalid at -1.0, so the 2000 entry counts too.
  EXPECT_EQ(rows[1].regel, "earlier than 2005 but after the bad date");
  EXPECT_EQ(m_state.m_dtLastDate.m_status, DateTimeValue::valid);
}

TEST_F(ImportStateTest, SameLogTwiceInOneRunCountsOnlyTheEntriesAtTheMarkAgain) {
  std::string strLog = LogEntry("27 Sep  105 20:52:27", "first") +
                       LogEntry("27 Sep  105 20:52:28", "last") +
                       LogEntry("27 Sep  105 20:52:28", "also last");
  std::string strPath = WriteLog(strLog);
  m_state.ProcessLogfile(strPath);
  m_state.ProcessLogfile(strPath);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"first", 1, "27. Sep 2005 20:52:27 "},
                                      {"last", 2, "27. Sep 2005 20:52:28 "},
                                      {"also last", 2, "27. Sep 2005 20:52:28 "}}));
}

TEST_F(ImportStateTest, RuleLineIsConsumedWhateverItHolds) {
  const std::string strHead = "27 Sep  105 20:52:28 --- New match\n";
  struct Case {
    const char* name;
    std::string log;
    std::vector<Row> rows;
  } cases[] = {
      {"two head lines in a row: the second is the first one's rule line",
       strHead + strHead + "   Rule valid: [[Spam-Rules][never counted]]\n",
       {}},
      {"head line as the last line",
       LogEntry("27 Sep  105 20:52:27", "counted") + strHead,
       {{"counted", 1, "27. Sep 2005 20:52:27 "}}},
      {"rule line without valid: is consumed",
       strHead + "no rule here --- New match\n" + LogEntry("27 Sep  105 20:52:29", "next"),
       {{"next", 1, "27. Sep 2005 20:52:29 "}}},
      {"valid: followed by [[ drops both brackets",
       strHead + "   Rule valid:[[only]]\n" + LogEntry("27 Sep  105 20:52:29", "next"),
       {{"next", 1, "27. Sep 2005 20:52:29 "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM Hitbook");
    m_state.m_dtLastDate = DateTimeValue();
    m_state.ProcessLogfile(WriteLog(c.log));
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(ImportStateTest, FileThatCannotBeOpenedChangesNothing) {
  std::string strLocked = WriteLog(LogEntry("27 Sep  105 20:52:28", "locked"), "locked.log");
  int nLockHolder = open(strLocked.c_str(), O_RDONLY);
  ASSERT_GE(nLockHolder, 0);
  ASSERT_EQ(flock(nLockHolder, LOCK_EX), 0);
  fs::create_directories(m_dir / "folder.log");
  const std::string paths[] = {(m_dir / "missing.log").string(), strLocked,
                               (m_dir / "folder.log").string(), WriteLog("", "empty.log")};
  for (const std::string& strPath : paths) {
    SCOPED_TRACE(strPath);
    m_state.ProcessLogfile(strPath);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(m_state.m_dtLastDate.m_dt, 0.0);
  }
  close(nLockHolder);
  EXPECT_EQ(m_ui.m_nBegun, 4);
  EXPECT_EQ(m_ui.m_nEnded, 4);
}

TEST_F(ImportStateTest, BackslashesInThePathWork) {
  std::string strPath = WriteLog(LogEntry("27 Sep  105 20:52:28", "via backslash"));
  std::string strWindowsStyle = strPath;
  for (char& c : strWindowsStyle) c = c == '/' ? '\\' : c;
  m_state.ProcessLogfile(strWindowsStyle);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(ImportStateTest, MissingTableFailsAtTheFirstHitAndLeavesTheDatabaseAsItWas) {
  Sql("ALTER TABLE Hitbook RENAME TO Other; INSERT INTO Other VALUES ('kept', 7, 'x')");
  // No hit, no failure.
  m_state.ProcessLogfile(WriteLog("nothing to count\n"));
  EXPECT_TRUE(m_ui.m_vecAborts.empty());

  EXPECT_THROW(m_state.ProcessLogfile(WriteLog(LogEntry("27 Sep  105 20:52:28", "rule"))),
               SAbortedForTest);
  EXPECT_EQ(m_ui.m_vecAborts,
            std::vector<std::string>{"Error while updating database, program will crash now."});
  EXPECT_EQ(m_ui.m_nBegun, m_ui.m_nEnded);
}

TEST_F(ImportStateTest, FailedCommitLeavesTheTableAsBeforeTheImport) {
  Sql("INSERT INTO Hitbook VALUES ('old', 5, 'then');"
      "CREATE TRIGGER refuse BEFORE INSERT ON Hitbook WHEN new.Regel = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "old") +
                       LogEntry("27 Sep  105 20:52:29", "accepted") +
                       LogEntry("27 Sep  105 20:52:30", "refused");
  EXPECT_THROW(m_state.ProcessLogfile(WriteLog(strLog)), SAbortedForTest);
  m_state.CloseDatabase();  // what the process end does: nothing committed
  EXPECT_EQ(Rows(), (std::vector<Row>{{"old", 5, "then"}}));
}

// Gives its bytes, then fails like a disk that cannot be read.
class CFailingSource : public ILogSource {
 public:
  explicit CFailingSource(std::string strData) : m_strData(std::move(strData)) {}
  long Read(char* pBuffer, std::size_t nCount) override {
    if (m_nPos == m_strData.size()) {
      errno = EIO;
      return -1;
    }
    std::size_t n = std::min(nCount, m_strData.size() - m_nPos);
    std::memcpy(pBuffer, m_strData.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  std::string m_strData;
  std::size_t m_nPos = 0;
  std::string m_strPath = "/var/log/sievra/broken.log";
};

TEST_F(ImportStateTest, ReadErrorCommitsWhatWasCountedAndThenThrowsWithThePath) {
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "before the error") +
                       "27 Sep  105 20:52:29 --- New match\n   Rule valid: [[x][cut off";
  CFailingSource source(strLog);
  try {
    m_state.ImportFrom(source);
    FAIL() << "no CFileException";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_strFileName, "/var/log/sievra/broken.log");
  }
  m_state.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"before the error", 1, "27. Sep 2005 20:52:28 "}}));
  EXPECT_EQ(m_state.m_dtLastDate.Format("%d. %b %Y  %H:%M:%S"), "27. Sep 2005  20:52:28");
}

// A run killed after an import and before its normal end leaves the mark of
// that import in the settings, so the next run does not count it again.
TEST_F(ImportStateTest, KilledAfterAnImportTheSettingsHoldItsMark) {
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "counted once");
  std::string strLogPath = WriteLog(strLog);
  fs::path settingsFile = m_dir / "config" / "Zelbrun" / "zelbrun.conf";
  CEnvironment environment(
      {"XDG_CONFIG_HOME=" + (m_dir / "config").string(), "AppData=" + m_dir.string()});
  m_state.CloseDatabase();

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CRecordingUi ui;
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    CSettingsStore settings(CSettingsStore::FilePath(environment, "Zelbrun", "zelbrun"));
    state.LoadSettings(settings, environment);
    state.m_strDatabasePath = m_database.string();
    state.OpenDatabase();
    state.ProcessLogfile(strLogPath);
    raise(SIGKILL);  // no mark save, no close
  }
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  ASSERT_TRUE(WIFSIGNALED(nStatus));
  EXPECT_EQ(CSettingsStore(settingsFile.string()).GetProfileString("Settings", "LastDate", ""),
            "27. Sep 2005  20:52:29");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"counted once", 1, "27. Sep 2005 20:52:28 "}}));

  // The next run passes over the entry, and its end writes one second on.
  CRecordingUi ui;
  CImportState next(ui, CCodePage(CCodePage::Kind::Utf8));
  CSettingsStore settings(settingsFile.string());
  next.LoadSettings(settings, environment);
  next.m_strDatabasePath = m_database.string();
  next.OpenDatabase();
  next.ProcessLogfile(strLogPath);
  next.SaveMark();
  next.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"counted once", 1, "27. Sep 2005 20:52:28 "}}));
  EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:30");
}

TEST(ImportStateOpenTest, DatabaseThatCannotBeOpenedAbortsWithItsPath) {
  fs::path dir = fs::temp_directory_path() / ("zelbrun-open-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "not-a-database.db") << "just some text, long enough to be no header\n";
  const std::string paths[] = {(dir / "missing.db").string(), (dir / "not-a-database.db").string()};
  for (const std::string& strPath : paths) {
    CRecordingUi ui;
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    state.m_strDatabasePath = strPath;
    EXPECT_THROW(state.OpenDatabase(), SAbortedForTest);
    EXPECT_EQ(ui.m_vecAborts, std::vector<std::string>{"Cannot open statistics database '" +
                                                       strPath + "'.\nProgram will abort"});
    state.CloseDatabase();  // nothing open: does nothing
  }
  fs::remove_all(dir);
}

}  // namespace
