/*
 * Runs whole imports against a SQLite file in a temporary folder and compares what is left behind:
 * the table's rows, the mark in memory and the LastDate texts in the settings file. The first
 * fixture gives each test its own database and an open import state; tests about stored marks
 * build further states on a settings file, so that the mark travels through that file as between
 * two runs. Runs that die are forked children which kill themselves at a chosen commit step. The
 * second fixture imports a log in one pass, then again split at many places, and wants equal
 * results.
 */
#include "import/ImportState.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "import/ImportTestSupport.h"
#include "import/LogReader.h"
#include "import/MemoryLogSource.h"
#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"
#include "store/sqlite/HitbookTestSupport.h"

namespace fs = std::filesystem;

namespace {

using zelbrun_test::CRecordingUi;
using zelbrun_test::LogEntry;

// Reads the file byte for byte, so a comparison of two results notices any rewrite that changes
// the content. A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// One row of the table as the tests compare it. The expected lists name the rules in the order in
// which they first got a row, and vector equality checks that order too.
struct Row {
  std::string regel;
  long long count;
  std::string mru;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator through Row's namespace and prints rows with it when a comparison
// fails; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << "{" << row.regel << ", " << row.count << ", " << row.mru << "}";
}

// Each test gets a new instance, hence a folder, a database and a state of its own. m_state is
// given no settings store here, so its mark lives in memory only; tests that need a stored mark
// create their own CImportState and call LoadSettings on it.
class ImportStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // With an empty folder path the database path would become the relative "statistics.db", and
    // the tests would write into whatever the current folder is.
    ASSERT_FALSE(m_dir.empty());
    m_database = m_dir / "statistics.db";
    // Has to come before OpenDatabase: sqlite3_open creates the missing file here, whereas
    // OpenDatabase refuses a path where no file exists.
    Sql("CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)");
    m_state.SetDatabasePath(m_database.string());
    m_state.OpenDatabase();
  }
  // Also runs for tests that closed the database themselves; the second close then has nothing to
  // do.
  void TearDown() override { m_state.CloseDatabase(); }

  // Works on a connection of its own beside the one that m_state holds, and closes it before
  // returning, so the change is committed and visible to the next import. Several statements may
  // be given at once, separated by semicolons; sqlite3_exec stops at the first that fails.
  void Sql(const std::string& strSql) {
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &pDb), SQLITE_OK);
    char* pszError = nullptr;
    int nResult = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError);
    // EXPECT and not ASSERT: a failed ASSERT would return at once and skip the release of the
    // message and of the connection below. sqlite3_free accepts the null pointer that is left when
    // there was no error.
    EXPECT_EQ(nResult, SQLITE_OK) << (pszError ? pszError : "");
    sqlite3_free(pszError);
    sqlite3_close(pDb);
  }

  // Reads the table afresh from the file, not through m_state, so it sees only what was committed.
  // The count arrives as text; std::stoll throws if it does not start with a number, which fails
  // the test.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const zelbrun_test::SHitbookRow& row : zelbrun_test::ReadHitbook(m_database.string())) {
      rows.push_back({row.strRegel, std::stoll(row.strCount), row.strMru});
    }
    return rows;
  }

  // Replaces an earlier log of the same name, since the stream truncates the file. The stream is a
  // temporary that is destroyed at the end of its statement, so everything is flushed and the file
  // closed before the path is handed to an import. A NUL within the content is written like any
  // other byte.
  std::string WriteLog(const std::string& strContent, const char* pszName = "sievra.log") {
    fs::path log = m_dir / pszName;
    std::ofstream(log, std::ios::binary) << strContent;
    return log.string();
  }

  // Sets the mark without a count of entries for the second before it. With 20:52:28, an entry of
  // 20:52:27 is passed over and one of 20:52:28 is counted.
  void SetMark(const char* pszText) {
    CDateTimeValue dtMark;
    ASSERT_TRUE(dtMark.Parse(pszText));
    m_state.SetMark(dtMark);
  }
  // Gives the mark in the form in which LastDate is stored, with two spaces between year and time.
  // MRU texts differ: for a readable date they have one space there and one at the end.
  std::string Mark() const { return m_state.GetMark().Format("%d. %b %Y  %H:%M:%S"); }

  // The order of these members matters, as they are initialised from top to bottom: m_dir takes
  // its path from m_temp, and m_state keeps a reference to m_ui, which must therefore be built
  // before it and destroyed after it.
  zelbrun_test::CTempFolder m_temp;
  fs::path m_dir = m_temp.Path();
  fs::path m_database;
  CRecordingUi m_ui;
  CImportState m_state{m_ui, CCodePage(CCodePage::Kind::Utf8)};
};

// The log's year counts from 1900, so 105 stands for 2005. "Subject cheap" occurs twice and takes
// one row with count 2 and the later date as MRU; the lines that are no entries leave no trace.
// The last entry is at 08:00:00, which puts the mark at 08:00:01.
TEST_F(ImportStateTest, CountsEntriesAndMovesTheMarkToTheLastCountedEntry) {
  std::string strLog = "POP3 session opened\n" + LogEntry("27 Sep  105 20:52:28", "Subject cheap") +
                       "unrelated line\n" + LogEntry("27 Sep  105 20:52:30", "From spammer") +
                       LogEntry("28 Sep  105 08:00:00", "Subject cheap");
  m_state.ProcessLogfile(WriteLog(strLog));

  EXPECT_EQ(Rows(), (std::vector<Row>{{"Subject cheap", 2, "28. Sep 2005 08:00:00 "},
                                      {"From spammer", 1, "27. Sep 2005 20:52:30 "}}));
  // The mark of a committed import: one second past the last counted entry.
  EXPECT_EQ(Mark(), "28. Sep 2005  08:00:01");
  // One import begins and ends the wait cursor exactly once, however many entries it counts.
  EXPECT_EQ(m_ui.m_nBegun, 1);
  EXPECT_EQ(m_ui.m_nEnded, 1);
}

// Dates are held against the mark, not against the entry before. The third entry, from the year
// 2000, follows a counted one and is still passed over; the fourth is counted again, so an old
// date in between does not stop the import.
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

// 31 February cannot be read as a date, so each such entry borrows the one before it. The first
// borrows 20:52:27, lies behind the mark and is passed over. The second borrows 20:52:29 and is
// counted. The mark becomes 20:52:30 from the borrowed date, while the row's MRU still shows 31.
// Feb.
TEST_F(ImportStateTest, UnreadableDateTakesThePlaceOfTheEntryBeforeIt) {
  SetMark("27. Sep 2005  20:52:28");
  std::string strLog = LogEntry("27 Sep  105 20:52:27", "passed over") +
                       LogEntry("31 Feb  105 10:00:00", "bad date after a passed-over entry") +
                       LogEntry("27 Sep  105 20:52:29", "counted") +
                       LogEntry("31 Feb  105 11:00:00", "bad date after a counted entry") +
                       LogEntry("01 Jan  100 00:00:00", "earlier than the last readable date");
  m_state.ProcessLogfile(WriteLog(strLog));
  // MRU keeps the date text as the log wrote it; the mark only readable dates.
  EXPECT_EQ(Rows(),
            (std::vector<Row>{{"counted", 1, "27. Sep 2005 20:52:29 "},
                              {"bad date after a counted entry", 1, "31. Feb 2005 11:00:00 "}}));
  EXPECT_EQ(m_state.GetMark().GetStatus(), CDateTimeValue::EStatus::Valid);
  EXPECT_EQ(Mark(), "27. Sep 2005  20:52:30");
}

// Importing an unchanged log again counts nothing, in a later run as in the
// same session, and the first import counts each entry once.
TEST_F(ImportStateTest, UnchangedLogImportedAgainCountsNothing) {
  // In MRU an unreadable day appears as 00. When no readable date precedes, the entry takes 1 Jan
  // 1900 00:00:00; that equals the starting mark, so it is counted, and a log of only such entries
  // moves the mark to 00:00:01. For three entries within one second the mark goes just one second
  // past them, and the second import must know that all three were counted.
  struct Case {
    const char* name;
    std::string log;
    std::vector<Row> rows;  // after the first import
    const char* mark;       // saved at the end of the first run
  } cases[] = {
      {"readable dates",
       LogEntry("27 Sep  105 20:52:27", "a") + LogEntry("27 Sep  105 20:52:30", "b"),
       {{"a", 1, "27. Sep 2005 20:52:27 "}, {"b", 1, "27. Sep 2005 20:52:30 "}},
       "27. Sep 2005  20:52:31"},
      {"unreadable last date",
       LogEntry("27 Sep  105 20:52:27", "a") + LogEntry("xx Sep  105 20:52:28", "bad"),
       {{"a", 1, "27. Sep 2005 20:52:27 "}, {"bad", 1, "00. Sep 2005 20:52:28 "}},
       "27. Sep 2005  20:52:28"},
      {"unreadable first date",
       LogEntry("xx Sep  105 20:52:26", "bad") + LogEntry("27 Sep  105 20:52:27", "a"),
       {{"bad", 1, "00. Sep 2005 20:52:26 "}, {"a", 1, "27. Sep 2005 20:52:27 "}},
       "27. Sep 2005  20:52:28"},
      {"only unreadable dates",
       LogEntry("xx Sep  105 20:52:26", "bad") + LogEntry("yy Sep  105 20:52:27", "bad"),
       {{"bad", 2, "00. Sep 2005 20:52:27 "}},
       "01. Jan 1900  00:00:01"},
      {"entries in the mark's second",
       LogEntry("27 Sep  105 20:52:28", "a") + LogEntry("27 Sep  105 20:52:28", "b") +
           LogEntry("27 Sep  105 20:52:28", "a"),
       {{"a", 2, "27. Sep 2005 20:52:28 "}, {"b", 1, "27. Sep 2005 20:52:28 "}},
       "27. Sep 2005  20:52:29"},
      {"empty log", "", {}, ""},  // counted nothing: nothing written
  };
  CEnvironment environment({"AppData=" + m_dir.string()});
  const fs::path settingsFile = m_dir / "zelbrun.conf";
  // Holds no LastDate, so the first import starts from the default mark. The DatabasePath entry
  // leads LoadSettings, and with it OpenDatabase, to the fixture's database.
  const std::string strSettings = "[Settings]\nDatabasePath=" + m_database.string() + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string strLog = WriteLog(c.log);
    // In the same session the second import uses the same object; in the later run a new object
    // has to take the mark from the settings file.
    for (const bool bSameSession : {true, false}) {
      SCOPED_TRACE(bSameSession ? "same session" : "later run");
      // Table and settings are reset together. With a mark left over from the round before, the
      // first import would pass over the entries and the emptied table would stay empty.
      Sql("DELETE FROM Hitbook");
      std::ofstream(settingsFile, std::ios::binary) << strSettings;
      CSettingsStore settings(settingsFile.string());
      CImportState first(m_ui, CCodePage(CCodePage::Kind::Utf8));
      first.LoadSettings(settings, environment);
      first.OpenDatabase();
      first.ProcessLogfile(strLog);
      EXPECT_EQ(Rows(), c.rows);
      if (bSameSession) {
        first.ProcessLogfile(strLog);
      } else {
        first.CloseDatabase();
        // For the empty log the expected text is empty: LastDate was never written, so
        // GetProfileString returns the default passed to it.
        EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), c.mark);
        CImportState next(m_ui, CCodePage(CCodePage::Kind::Utf8));
        next.LoadSettings(settings, environment);
        next.OpenDatabase();
        next.ProcessLogfile(strLog);
      }
      EXPECT_EQ(Rows(), c.rows);
    }
  }
}

// Only an import that counts writes a mark: a session or an import that
// counts nothing leaves the stored mark as it is, so entries still to come in
// its second are never passed over.
TEST_F(ImportStateTest, ImportThatCountsNothingLeavesTheMarkAsItIs) {
  CEnvironment environment({"AppData=" + m_dir.string()});
  const fs::path settingsFile = m_dir / "zelbrun.conf";
  std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << m_database.string() << "\n";
  CSettingsStore settings(settingsFile.string());
  const std::string strLog = WriteLog(LogEntry("27 Sep  105 20:52:28", "a"));
  {
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    state.LoadSettings(settings, environment);
    state.OpenDatabase();
    state.ProcessLogfile(strLog);
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:29");
    // An import of an empty log in the same session, after one that counted: the stored mark must
    // not move on from 20:52:29.
    state.ProcessLogfile(WriteLog("", "empty.log"));
  }
  // The whole file is kept, not just the mark, so that the comparison after the second session
  // notices any other change to it as well.
  const std::string strAfterFirst = ReadFile(settingsFile);
  {
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    state.LoadSettings(settings, environment);
    state.OpenDatabase();
    state.ProcessLogfile(strLog);
  }
  EXPECT_EQ(ReadFile(settingsFile), strAfterFirst);
  EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:29");
  // The entry holds a count and then the LastDate that it belongs to: one entry of the second
  // before 20:52:29, that is of 20:52:28, was counted. Repeating the date ties the count to that
  // one mark, so it says nothing about a LastDate that was changed since.
  EXPECT_EQ(settings.GetProfileString("Settings", "LastDateEntries", ""),
            "1 27. Sep 2005  20:52:29");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"a", 1, "27. Sep 2005 20:52:28 "}}));
}

// The settings cannot take the mark: the import is rolled back, the mark in
// memory and on disk stays, and nothing is counted twice later.
TEST_F(ImportStateTest, MarkThatCannotBeSavedCommitsNothing) {
  // A row that exists before the import lets the test see both kinds of change undone: the log
  // raises the count of "old" and adds a row for "new". After the failure the count must still be
  // 5, with the MRU text untouched.
  Sql("INSERT INTO Hitbook VALUES ('old', 5, 'then')");
  CEnvironment environment({"AppData=" + m_dir.string()});
  // The settings file lies in a folder whose place is taken by a file, so
  // nothing can be written there (this holds for root too).
  const fs::path settingsFile = m_dir / "blocked" / "zelbrun.conf";
  std::ofstream(m_dir / "blocked") << "a file, not a folder";
  CSettingsStore settings(settingsFile.string());
  CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
  state.LoadSettings(settings, environment);
  // The missing file reads as defaults, so the paths are set here.
  state.SetDatabasePath(m_database.string());
  state.OpenDatabase();
  const std::string strLog =
      WriteLog(LogEntry("27 Sep  105 20:52:28", "old") + LogEntry("27 Sep  105 20:52:29", "new"));
  // The exact text matters because the shell shows it to the user: it names the file, the system's
  // reason (the parent of the settings file is a plain file) and what became of the import.
  try {
    state.ProcessLogfile(strLog);
    FAIL() << "no settings failure";
  } catch (const CSettingsFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot save the processing mark in '" + settingsFile.string() +
                  "': Not a directory.\nNothing of this import was counted.");
  }
  EXPECT_EQ(Rows(), (std::vector<Row>{{"old", 5, "then"}}));
  // The mark in memory must stay at its starting value. Had it moved to 20:52:30, the second
  // attempt below would pass over both entries and end without the failure it has to report.
  EXPECT_EQ(state.GetMark().Format("%d. %b %Y  %H:%M:%S"), "01. Jan 1900  00:00:00");
  // Also holds on the way out through the exception: each wait cursor that was begun has been
  // ended.
  EXPECT_EQ(m_ui.m_nBegun, m_ui.m_nEnded);
  // The next import fails the same way and still counts nothing.
  EXPECT_THROW(state.ProcessLogfile(strLog), CSettingsFailure);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"old", 5, "then"}}));
}

// A settings file that is there but unreadable must not be treated like a missing one. Defaults
// would mean the starting mark, and an import from there would count the whole log again.
TEST_F(ImportStateTest, SettingsFileThatCannotBeReadStopsEveryImport) {
  CEnvironment environment({"AppData=" + m_dir.string()});
  // Each case makes an unreadable file in its own way and gives the reason expected in the
  // message. The text with a NUL is built with an explicit length of 3, as the conversion from a
  // plain literal would stop after the "a".
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
      {"larger than the reader takes",
       [](const fs::path& p) {
         // 2 << 20 is 2,097,152 semicolons, about twice the limit of 1 MiB that the reason names.
         std::ofstream(p) << "[Settings]\n" << std::string(2 << 20, ';') << "\n";
       },
       "larger than 1 MiB"},
      {"not text", [](const fs::path& p) { std::ofstream(p) << std::string("a\0b", 3); },
       "not a text file (it holds a NUL byte)"},
  };
  const std::string strLog = WriteLog(LogEntry("27 Sep  105 20:52:28", "rule"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path settingsFile = m_dir / (std::string("conf-") + c.name);
    c.make(settingsFile);
    CSettingsStore settings(settingsFile.string());
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    state.LoadSettings(settings, environment);
    const std::string strMessage = "Cannot read the settings file '" + settingsFile.string() +
                                   "': " + c.reason + ".\nNothing was imported.";
    EXPECT_EQ(state.SettingsProblem(), strMessage);
    // The database is named but not opened: the import has to be refused before it needs the
    // database, with the message that LoadSettings already prepared.
    state.SetDatabasePath(m_database.string());
    try {
      state.ProcessLogfile(strLog);
      FAIL() << "imported";
    } catch (const CSettingsFailure& e) {
      EXPECT_EQ(std::string(e.what()), strMessage);
    }
    EXPECT_TRUE(Rows().empty());
  }
  // The failed imports must not have replaced the folder with a settings file of their own.
  EXPECT_TRUE(fs::is_directory(m_dir / "conf-a folder"));
}

TEST_F(ImportStateTest, SettingsFileWithoutReadPermissionStopsTheImport) {
  // File permissions do not bind root: the check runs as "nobody" then.
  const fs::path settingsFile = m_dir / "zelbrun.conf";
  std::ofstream(settingsFile) << "[Settings]\nLastDate=27. Sep 2005  20:00:00\n";
  ASSERT_EQ(chmod(settingsFile.c_str(), 0), 0);
  // Lets the user "nobody" pass through the temporary folder. Otherwise the folder itself would
  // refuse access, and the same "Permission denied" would come up without the settings file's own
  // mode being tested.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  // Runs in the child process that EXPECT_EXIT creates, so giving up root does not affect the test
  // process. setresuid changes the real, effective and saved user at once. The exit codes tell the
  // outcomes apart: 0 for the expected message, 1 for another one, 3 when the user could not be
  // changed.
  auto check = [&] {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(3);
    CRecordingUi ui;
    CSettingsStore settings(settingsFile.string());
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    state.LoadSettings(settings, CEnvironment(std::vector<std::string>{}));
    std::_Exit(state.SettingsProblem() == "Cannot read the settings file '" +
                                              settingsFile.string() +
                                              "': Permission denied.\nNothing was imported."
                   ? 0
                   : 1);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

// A run killed at any point of its commit leaves table and mark so that the
// next run counts every entry exactly once.
TEST_F(ImportStateTest, KilledAtAnyPointOfTheCommitTheNextRunCountsEachEntryOnce) {
  using Step = CImportState::ECommitStep;
  // Three entries, two of them in the last second. The next run must therefore restore both the
  // date of the mark and the number of entries counted in its second.
  const std::string strLog =
      WriteLog(LogEntry("27 Sep  105 20:52:28", "a") + LogEntry("27 Sep  105 20:52:29", "b") +
               LogEntry("27 Sep  105 20:52:29", "a"));
  const fs::path settingsFile = m_dir / "config" / "zelbrun.conf";
  CEnvironment environment({"AppData=" + m_dir.string()});
  const std::vector<Row> rowsAfter{{"a", 2, "27. Sep 2005 20:52:29 "},
                                   {"b", 1, "27. Sep 2005 20:52:29 "}};
  const struct {
    const char* name;
    std::optional<Step> killAt;
    bool committed;  // table after the kill
  } cases[] = {{"after the mark was prepared", Step::MarkPrepared, false},
               {"after the database commit", Step::DatabaseCommitted, true},
               {"after the mark was put in place", Step::MarkInPlace, true}};
  // An open SQLite connection must not be carried into a forked child, so the fixture's one is
  // closed before the first fork. Rows opens one of its own each time.
  m_state.CloseDatabase();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM Hitbook");
    // Removes everything that the case before left beside the settings file. The folder's content
    // is compared at the end, and a leftover prepared mark would also change how OpenDatabase
    // behaves.
    fs::remove_all(settingsFile.parent_path());
    fs::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << m_database.string() << "\n";

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CRecordingUi ui;
      CSettingsStore settings(settingsFile.string());
      CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
      state.LoadSettings(settings, environment);
      state.OpenDatabase();
      // SIGKILL cannot be caught, so no destructor, rollback or close runs in the child; what the
      // next run finds is exactly what had reached the files by that step.
      state.SetCommitStepHook([&c](Step step) {
        if (step == *c.killAt) raise(SIGKILL);
      });
      state.ProcessLogfile(strLog);
      std::_Exit(1);  // the hook did not fire
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // A child that ended by itself with code 1 did not reach the step. This stops the test then,
    // as the checks below would say nothing about a killed run.
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    // Killed after the mark was prepared, the transaction was still open, and SQLite discards it:
    // the table reads as empty. At the two later steps the commit had taken effect and all three
    // hits are there.
    EXPECT_EQ(Rows(), c.committed ? rowsAfter : std::vector<Row>{});

    // The next run: every entry counted exactly once, and its mark saved.
    CRecordingUi ui;
    CSettingsStore settings(settingsFile.string());
    CImportState next(ui, CCodePage(CCodePage::Kind::Utf8));
    next.LoadSettings(settings, environment);
    // Does the recovery. After the kill at DatabaseCommitted the prepared mark is put in place
    // here, and the import then counts nothing. After the kill at MarkPrepared nothing was
    // committed, so that mark must not be used, and the import counts all three entries itself.
    next.OpenDatabase();
    next.ProcessLogfile(strLog);
    next.CloseDatabase();
    EXPECT_EQ(Rows(), rowsAfter);
    // The last second is 20:52:29, so LastDate is 20:52:30, and the count of 2 stands for the "b"
    // and the second "a" in that second.
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:30");
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDateEntries", ""),
              "2 27. Sep 2005  20:52:30");
    // Nothing of the killed run is left beside the settings file, only the
    // profile's lock file.
    std::vector<std::string> vecFiles;
    for (const auto& entry : fs::directory_iterator(settingsFile.parent_path())) {
      vecFiles.push_back(entry.path().filename().string());
    }
    // A directory is listed in no defined order, so the names are sorted before they are compared.
    std::sort(vecFiles.begin(), vecFiles.end());
    EXPECT_EQ(vecFiles, (std::vector<std::string>{".zelbrun.conf.lock", "zelbrun.conf"}));
  }
}

// The mark is exact to the entry: every entry is counted by exactly one
// import, whatever was appended between the imports and whatever the user did
// to LastDate. Each case runs its steps on one log and one settings file.
TEST_F(ImportStateTest, EveryEntryIsCountedByExactlyOneImport) {
  using Settings = std::function<void(CSettingsStore&)>;
  // The steps of a case share log and settings file, and each one is an import by a new state. An
  // empty append imports the log unchanged, which shows that the step before left nothing
  // uncounted.
  struct Step {
    std::string append;       // to the log before the import
    long long counted;        // hits of the import
    Settings edit = nullptr;  // what the user does to the settings first
  };
  // Changes LastDate alone. The LastDateEntries from the import before stays in the file but
  // belongs to another date, so it must not make the import skip entries: both are counted again.
  const Settings setLastDate = [](CSettingsStore& s) {
    s.WriteProfileString("Settings", "LastDate", "27. Sep 2005  20:52:28");
  };
  // Copies the file without its LastDate line. The import then starts from the default mark and
  // has to ignore the count that stayed behind, which is why all three entries count again.
  const Settings deleteLastDate = [](CSettingsStore& s) {
    // A file without LastDate (LastDateEntries stays, belonging to nothing).
    std::string strText;
    std::ifstream file(s.GetFilePath());
    for (std::string strLine; std::getline(file, strLine);) {
      if (strLine.rfind("LastDate=", 0) != 0) strText += strLine + "\n";
    }
    file.close();
    std::ofstream(s.GetFilePath()) << strText;
  };
  // Today, as the import's clock says; a day and a second later is the future.
  const std::string today = "15 Dec  126 12:00:";
  const std::string future = "16 Dec  126 12:00:01";
  // First case traced: two entries at 12:00:00 put the mark at 12:00:01 with a count of 2. The
  // next import passes over those two and counts only "c", the third of that second, and the count
  // becomes 3. Then "d" is the fourth and "e" opens the second 12:00:01, so the mark ends at
  // 12:00:02. An entry with an unreadable or future date adds to the count of the second it
  // borrows, which is why "b" after a garbled entry is still recognised as new.
  const struct {
    const char* name;
    std::vector<Step> steps;
    const char* lastDate;  // after the last step
  } cases[] = {
      {"entries of the last counted second appended later",
       {{LogEntry(today + "00", "a") + LogEntry(today + "00", "b"), 2},
        {LogEntry(today + "00", "c"), 1},
        {LogEntry(today + "00", "d") + LogEntry(today + "01", "e"), 2},
        {"", 0}},
       "15. Dec 2026  12:00:02"},
      {"a date from the future in the middle",
       {{LogEntry(today + "00", "a") + LogEntry(future, "garbled") + LogEntry(today + "01", "b"),
         3},
        {LogEntry(today + "01", "c"), 1},
        {"", 0}},
       "15. Dec 2026  12:00:02"},
      {"a date from the future at the end stands in for the entry before it",
       {{LogEntry(today + "00", "a") + LogEntry("09 Oct  2026 10:00:00", "garbled"), 2},
        {LogEntry(today + "00", "b"), 1},
        {"", 0}},
       "15. Dec 2026  12:00:01"},
      {"the day after the clock is no future yet",
       {{LogEntry(today + "00", "a") + LogEntry("16 Dec  126 12:00:00", "tomorrow"), 2},
        {LogEntry(today + "30", "earlier than the mark"), 0}},
       "16. Dec 2026  12:00:01"},
      {"an unreadable date right after the last counted entry",
       {{LogEntry(today + "00", "a"), 1},
        {LogEntry("xx Dec  126 12:00:00", "unreadable"), 1},
        {LogEntry("yy Dec  126 12:00:00", "unreadable"), 1},
        {"", 0}},
       "15. Dec 2026  12:00:01"},
      {"LastDate set by the user starts there",
       {{LogEntry("27 Sep  105 20:52:28", "a") + LogEntry("27 Sep  105 20:52:29", "b"), 2},
        {"", 2, setLastDate},
        {"", 0}},
       "27. Sep 2005  20:52:30"},
      {"LastDate deleted by the user counts the log again",
       {{LogEntry("27 Sep  105 20:52:28", "a") + LogEntry("27 Sep  105 20:52:28", "b"), 2},
        {LogEntry("27 Sep  105 20:52:28", "c"), 1},
        {"", 3, deleteLastDate},
        {"", 0}},
       "27. Sep 2005  20:52:29"},
      {"an empty log", {{"", 0}, {"", 0}}, ""},
  };
  CEnvironment environment({"AppData=" + m_dir.string()});
  const fs::path settingsFile = m_dir / "zelbrun.conf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM Hitbook");
    std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << m_database.string() << "\n";
    const std::string strLog = WriteLog("");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      // Appends, as the program that writes the log would. Rewriting the earlier entries would
      // change nothing for the mark, but here they must stay in place for its count to fit.
      std::ofstream(strLog, std::ios::binary | std::ios::app) << step.append;
      CSettingsStore settings(settingsFile.string());
      // Has to come before LoadSettings and the import, which are to find the file as the user
      // left it.
      if (step.edit) step.edit(settings);
      CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
      // A fixed clock, because the cases depend on which dates lie more than a day ahead; with the
      // real time the expected counts would change with the day of the run.
      state.SetClock([] {
        CDateTimeValue dtNow;
        dtNow.SetFromFields(2026, 12, 15, 12, 0, 0);
        return dtNow;
      });
      state.LoadSettings(settings, environment);
      state.OpenDatabase();
      EXPECT_EQ(state.ProcessLogfile(strLog).nCountedHits, step.counted);
    }
    // Read through a new store, so the value comes from the file and not from an object that took
    // part in the import.
    EXPECT_EQ(CSettingsStore(settingsFile.string()).GetProfileString("Settings", "LastDate", ""),
              c.lastDate);
  }
}

// A date more than a day past the clock counts once, keeps its date text as
// MRU, does not move the mark, and the outcome names its line.
TEST_F(ImportStateTest, DateFromTheFutureIsCountedOnceAndNamedByItsLine) {
  // One day after this clock is 10 Oct 2026 10:00:00; both garbled entries are dated far beyond
  // that.
  m_state.SetClock([] {
    CDateTimeValue dtNow;
    dtNow.SetFromFields(2026, 10, 9, 10, 0, 0);
    return dtNow;
  });
  const std::string strLog = "first line\n" + LogEntry("09 Oct  126 10:00:00", "a") +
                             LogEntry("09 Oct  2026 10:00:00", "garbled year") +
                             LogEntry("09 Oct  126 10:00:05", "b") +
                             LogEntry("09 Oct  2026 10:00:06", "garbled again");
  const SImportOutcome outcome = m_state.ProcessLogfile(WriteLog(strLog));
  EXPECT_EQ(outcome.nCountedHits, 4);
  // Lines are counted from 1: "first line" is 1, the entry "a" takes 2 and 3, so the head line of
  // the first garbled entry is 4. The second garbled entry must not replace it.
  EXPECT_EQ(outcome.nFirstFutureLine, 4);
  // The MRU of the garbled entries shows 2102, which is 1900 plus 202, the first three digits of
  // 2026. The text is kept as read although the date is not used for the mark.
  EXPECT_EQ(Rows(), (std::vector<Row>{{"a", 1, "09. Oct 2026 10:00:00 "},
                                      {"garbled year", 1, "09. Oct 2102  10:00:00 "},
                                      {"b", 1, "09. Oct 2026 10:00:05 "},
                                      {"garbled again", 1, "09. Oct 2102  10:00:06 "}}));
  // The last entry borrows 10:00:05 from "b", so the mark is one second past that, and two
  // entries, "b" and the garbled one, belong to its second.
  EXPECT_EQ(Mark(), "09. Oct 2026  10:00:06");
  EXPECT_EQ(m_state.GetCountedInMarkSecond(), 2);
  EXPECT_EQ(m_state.ProcessLogfile(WriteLog(strLog)).nCountedHits, 0);
}

// A dialog that stays open keeps no mark of its own: an import in it reads
// the mark that a scheduled run saved meanwhile, and its end writes nothing.
TEST_F(ImportStateTest, AnOpenDialogImportsFromTheMarkThatAnotherRunSaved) {
  CEnvironment environment({"AppData=" + m_dir.string()});
  const fs::path settingsFile = m_dir / "zelbrun.conf";
  std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << m_database.string() << "\n";
  const std::string strLog =
      WriteLog(LogEntry("27 Sep  105 20:52:28", "a") + LogEntry("27 Sep  105 20:52:29", "b"));
  CSettingsStore dialogSettings(settingsFile.string());
  CImportState dialog(m_ui, CCodePage(CCodePage::Kind::Utf8));
  // The dialog loads its settings before the scheduled run imports, so the mark it holds in memory
  // is out of date by the time it imports.
  dialog.LoadSettings(dialogSettings, environment);
  dialog.OpenDatabase();
  {
    CSettingsStore settings(settingsFile.string());
    CImportState scheduled(m_ui, CCodePage(CCodePage::Kind::Utf8));
    scheduled.LoadSettings(settings, environment);
    scheduled.OpenDatabase();
    EXPECT_EQ(scheduled.ProcessLogfile(strLog).nCountedHits, 2);
  }
  // With the mark from its own LoadSettings this import would count both entries a second time.
  // Zero shows that ProcessLogfile read the stored mark again.
  EXPECT_EQ(dialog.ProcessLogfile(strLog).nCountedHits, 0);
  dialog.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"a", 1, "27. Sep 2005 20:52:28 "},
                                      {"b", 1, "27. Sep 2005 20:52:29 "}}));
  EXPECT_EQ(dialogSettings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:30");
}

// Two profiles share one database: one is killed between its commit and its
// mark, the other imports in between; the first one's next run finds its
// commit and counts nothing twice.
TEST_F(ImportStateTest, AnotherProfilesImportDoesNotHideAKilledRunsCommit) {
  using Step = CImportState::ECommitStep;
  // Closed before the fork below, so that the child inherits no open SQLite connection.
  m_state.CloseDatabase();
  const std::string strLogOne = WriteLog(
      LogEntry("27 Sep  105 20:52:28", "one") + LogEntry("27 Sep  105 20:52:29", "one"), "one.log");
  const std::string strLogTwo = WriteLog(LogEntry("28 Sep  105 08:00:00", "two"), "two.log");
  const fs::path settingsOne = m_dir / "one" / "zelbrun.conf";
  const fs::path settingsTwo = m_dir / "two" / "zelbrun.conf";
  for (const fs::path& file : {settingsOne, settingsTwo}) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Settings]\nDatabasePath=" << m_database.string() << "\n";
  }
  CEnvironment environment({"AppData=" + m_dir.string()});
  // One complete run of a profile, from loading its settings to the import. With killAt the
  // process dies at that step of the commit and the function does not return; it is therefore
  // called that way only in the forked child.
  auto run = [&](const fs::path& settingsFile, const std::string& strLog,
                 std::optional<Step> killAt) {
    CRecordingUi ui;
    CSettingsStore settings(settingsFile.string());
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    state.LoadSettings(settings, environment);
    state.OpenDatabase();
    if (killAt) {
      state.SetCommitStepHook([killAt](Step step) {
        if (step == *killAt) raise(SIGKILL);
      });
    }
    return state.ProcessLogfile(strLog).nCountedHits;
  };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    run(settingsOne, strLogOne, Step::DatabaseCommitted);
    std::_Exit(1);
  }
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  ASSERT_TRUE(WIFSIGNALED(nStatus));
  // Goes in between on purpose: this commit to the shared database comes after that of the killed
  // run and must not overwrite the trace by which the first profile recognises its own.
  EXPECT_EQ(run(settingsTwo, strLogTwo, std::nullopt), 1);
  // Zero hits: OpenDatabase found the commit of the killed run and put its mark in place, so the
  // import passes over both entries.
  EXPECT_EQ(run(settingsOne, strLogOne, std::nullopt), 0);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"one", 2, "27. Sep 2005 20:52:29 "},
                                      {"two", 1, "28. Sep 2005 08:00:00 "}}));
  EXPECT_EQ(CSettingsStore(settingsOne.string()).GetProfileString("Settings", "LastDate", ""),
            "27. Sep 2005  20:52:30");
  // Readers of Hitbook see no change: the bookkeeping is a table of its own.
  EXPECT_EQ(zelbrun_test::ReadHitbook(m_database.string()).size(), 2u);
}

// One import per profile at a time: a run waits while another holds the
// profile, and a killed holder lets it go.
TEST_F(ImportStateTest, ARunWaitsForTheProfileAndAKilledHolderLetsGo) {
  const fs::path settingsFile = m_dir / "config" / "zelbrun.conf";
  // The processes report to each other through pipes: the holder writes to "holding" once it has
  // the lock, the waiter to "taken" once it gets it. Nothing is written to "release"; it only
  // gives the holder something to block on.
  int holding[2], taken[2], release[2];
  ASSERT_EQ(pipe(holding), 0);
  ASSERT_EQ(pipe(taken), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    CSettingsStore settings(settingsFile.string());
    std::string strError;
    if (!settings.LockProfile(strError)) std::_Exit(2);
    [[maybe_unused]] ssize_t n = write(holding[1], "h", 1);
    char c;
    // Blocks for good: the write end of this pipe stays open in the holder itself, so the read
    // does not even see an end of file.
    n = read(release[0], &c, 1);  // never answered: the holder is killed
    std::_Exit(0);
  }
  char c = 0;
  // Waits until the lock is really held. If the waiter were started earlier, it could take the
  // lock first and the test would fail by chance.
  ASSERT_EQ(read(holding[0], &c, 1), 1);
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    CSettingsStore settings(settingsFile.string());
    std::string strError;
    if (!settings.LockProfile(strError)) std::_Exit(2);
    [[maybe_unused]] ssize_t n = write(taken[1], "t", 1);
    std::_Exit(0);
  }
  pollfd poll{taken[0], POLLIN, 0};
  // Expects 300 ms without a byte from the waiter. The call is written ::poll because the local
  // variable of the same name hides the function.
  EXPECT_EQ(::poll(&poll, 1, 300), 0) << "the second run did not wait";
  kill(holder, SIGKILL);
  // The kernel drops the lock when the killed holder's descriptors are closed. Up to 10 seconds
  // are allowed for the waiter to report, which a slow machine may need; normally the byte arrives
  // at once. The parent keeps a write end of this pipe open, so a waiter that merely exits does
  // not make it readable.
  EXPECT_EQ(::poll(&poll, 1, 10000), 1) << "the killed holder's lock stayed";
  int nStatus = 0;
  // Both children are collected, the waiter last, because the check that follows reads nStatus and
  // is about the waiter's exit code.
  waitpid(holder, &nStatus, 0);
  waitpid(waiter, &nStatus, 0);
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
  for (int* fds : {holding, taken, release}) {
    close(fds[0]);
    close(fds[1]);
  }
}

// After a head line the next line is taken as its rule line, whatever it says. With two head lines
// in a row the second one is used up that way, so the line with the rule that follows has no head
// line of its own and is not counted. The same holds for a line that contains "--- New match" in
// the place of the rule.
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
    // Each case starts from the default mark. The third case leaves it at 20:52:30, and the fourth
    // one's entry at 20:52:29 would otherwise be passed over.
    m_state.SetMark(CDateTimeValue());
    m_state.ProcessLogfile(WriteLog(c.log));
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(ImportStateTest, FileThatCannotBeOpenedChangesNothingAndSaysWhy) {
  std::string strLocked = WriteLog(LogEntry("27 Sep  105 20:52:28", "locked"), "locked.log");
  int nLockHolder = open(strLocked.c_str(), O_RDONLY);
  ASSERT_GE(nLockHolder, 0);
  // A flock lock belongs to the open file description, not to the process. The import opens the
  // log anew and so meets this lock as a foreign one, although both happen in the same process.
  ASSERT_EQ(flock(nLockHolder, LOCK_EX), 0);
  fs::create_directories(m_dir / "folder.log");
  const struct {
    std::string path;
    bool opened;
    const char* error;
  } cases[] = {{(m_dir / "missing.log").string(), false, "No such file or directory"},
               {strLocked, false, "locked by another program"},
               {(m_dir / "folder.log").string(), false, "Is a directory"},
               {WriteLog("", "empty.log"), true, ""}};
  // The empty log is the counterexample: it was opened, so no error text is set, and still it
  // changes neither table nor mark. A mark of 0.0 days is the one the state started with.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const SImportOutcome outcome = m_state.ProcessLogfile(c.path);
    EXPECT_EQ(outcome.bOpened, c.opened);
    EXPECT_EQ(outcome.strFilePath, c.path);
    EXPECT_EQ(outcome.strOpenError, c.error);
    EXPECT_EQ(outcome.nCountedHits, 0);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(m_state.GetMark().GetDays(), 0.0);
  }
  close(nLockHolder);
  // Four imports, each with one begin and one end, also for the three logs that could not be
  // opened.
  EXPECT_EQ(m_ui.m_nBegun, 4);
  EXPECT_EQ(m_ui.m_nEnded, 4);
}

TEST_F(ImportStateTest, BackslashesInThePathWork) {
  std::string strPath = WriteLog(LogEntry("27 Sep  105 20:52:28", "via backslash"));
  std::string strWindowsStyle = strPath;
  // Every separator becomes a backslash, also the leading one. The file is found only if the
  // import turns them back into slashes.
  for (char& c : strWindowsStyle) c = c == '/' ? '\\' : c;
  m_state.ProcessLogfile(strWindowsStyle);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(ImportStateTest, MissingTableFailsAtTheFirstHitAndLeavesTheDatabaseAsItWas) {
  // The import opens its database without trouble, but there is no table to count into. The
  // renamed table carries a row of its own.
  Sql("ALTER TABLE Hitbook RENAME TO Other; INSERT INTO Other VALUES ('kept', 7, 'x')");
  // No hit, no failure.
  m_state.ProcessLogfile(WriteLog("nothing to count\n"));

  try {
    m_state.ProcessLogfile(WriteLog(LogEntry("27 Sep  105 20:52:28", "rule")));
    FAIL() << "no database failure";
  } catch (const CDatabaseFailure& e) {
    // m_strMessage is the text for the user, m_strReason the engine's own explanation.
    EXPECT_EQ(e.m_strMessage, "Error while updating database, program will crash now.");
    EXPECT_EQ(e.m_strReason, "no such table: Hitbook");
  }
  EXPECT_EQ(m_ui.m_nBegun, m_ui.m_nEnded);
  EXPECT_EQ(m_state.GetMark().GetDays(), 0.0);
}

TEST_F(ImportStateTest, FailedCommitLeavesTheTableAsBeforeTheImport) {
  // The trigger refuses just one rule, the last in the log. By then the import has a raised count
  // for "old" and a new row for "accepted" to write, and both must disappear with the rejected
  // one.
  Sql("INSERT INTO Hitbook VALUES ('old', 5, 'then');"
      "CREATE TRIGGER refuse BEFORE INSERT ON Hitbook WHEN new.Regel = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "old") +
                       LogEntry("27 Sep  105 20:52:29", "accepted") +
                       LogEntry("27 Sep  105 20:52:30", "refused");
  EXPECT_THROW(m_state.ProcessLogfile(WriteLog(strLog)), CDatabaseFailure);
  // Closing comes before the check, so that it also covers anything a close might still write.
  m_state.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"old", 5, "then"}}));
}

TEST_F(ImportStateTest, ReadErrorCommitsWhatWasCountedAndThenThrowsWithThePath) {
  // The second entry has its head line but a rule line that breaks off in the middle, as when the
  // disk fails there.
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "before the error") +
                       "27 Sep  105 20:52:29 --- New match\n   Rule valid: [[x][cut off";
  // The bytes, then a read error like a disk that cannot be read.
  zelbrun_test::CMemoryLogSource source(strLog, std::numeric_limits<std::size_t>::max(), EIO,
                                        "/var/log/sievra/broken.log");
  try {
    m_state.ImportFrom(source);
    FAIL() << "no CFileException";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_strFileName, "/var/log/sievra/broken.log");
  }
  // Only the complete entry is counted. The mark ends at 20:52:29, one second past it, which is
  // the date of the entry that was cut off, so a later import of the repaired log still counts
  // that one.
  m_state.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"before the error", 1, "27. Sep 2005 20:52:28 "}}));
  EXPECT_EQ(Mark(), "27. Sep 2005  20:52:29");
}

// A run killed after an import and before its normal end leaves the mark of
// that import in the settings, so the next run does not count it again.
TEST_F(ImportStateTest, KilledAfterAnImportTheSettingsHoldItsMark) {
  std::string strLog = LogEntry("27 Sep  105 20:52:28", "counted once");
  std::string strLogPath = WriteLog(strLog);
  // The place where CSettingsStore::FilePath has to end up for this XDG_CONFIG_HOME and these
  // names; the child asks for the path that way and the parent reads the file here directly. The
  // folders do not exist yet, so saving the mark has to create them.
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
    // The settings file does not exist yet and names no database, so the path is given here.
    state.SetDatabasePath(m_database.string());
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

  // The next run passes over the entry and, having counted nothing, writes
  // nothing.
  CRecordingUi ui;
  CImportState next(ui, CCodePage(CCodePage::Kind::Utf8));
  CSettingsStore settings(settingsFile.string());
  next.LoadSettings(settings, environment);
  next.SetDatabasePath(m_database.string());
  next.OpenDatabase();
  next.ProcessLogfile(strLogPath);
  next.CloseDatabase();
  EXPECT_EQ(Rows(), (std::vector<Row>{{"counted once", 1, "27. Sep 2005 20:52:28 "}}));
  EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:29");
}

// Neither path may open: a missing file must be reported and not created as an empty database.
// SQLite does not look at a file's content until it is first used, so the text file is recognised
// only if OpenDatabase really reads from it.
TEST(ImportStateOpenTest, DatabaseThatCannotBeOpenedAbortsWithItsPath) {
  const zelbrun_test::CTempFolder temp;
  const fs::path& dir = temp.Path();
  std::ofstream(dir / "not-a-database.db") << "just some text, long enough to be no header\n";
  const std::string paths[] = {(dir / "missing.db").string(), (dir / "not-a-database.db").string()};
  for (const std::string& strPath : paths) {
    CRecordingUi ui;
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    state.SetDatabasePath(strPath);
    try {
      state.OpenDatabase();
      FAIL() << "opened " << strPath;
    } catch (const CDatabaseFailure& e) {
      EXPECT_EQ(e.m_strMessage,
                "Cannot open statistics database '" + strPath + "'.\nProgram will abort");
      EXPECT_FALSE(e.m_strReason.empty());
    }
    state.CloseDatabase();  // nothing open: does nothing
  }
}

// The message names a server by its URI with the password masked; neither it
// nor the reason ever shows the password.
TEST(ImportStateOpenTest, ServerThatCannotBeReachedAbortsWithTheMaskedUri) {
  const zelbrun_test::CTempFolder temp;
  // A folder that is not created, so no server can listen on a socket in it and the connection
  // fails without any network.
  const std::string strSocketDir = (temp.Path() / "no-server").string();
  std::string strHost;
  // A URI takes a socket folder as its host only with the slashes written as %2F; plain ones would
  // end the host part.
  for (const char c : strSocketDir) strHost += c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string strUris[] = {
      "postgresql://zelbrun:Sup3rSecret@" + strHost + "/stats",
      "postgres://zelbrun@" + strHost + "/stats?password=Sup3rSecret&connect_timeout=2",
  };
  // The password can stand in two places, after the user name or as a query parameter. In both
  // only its value becomes ***, and the rest of the URI stays readable, including the parameter
  // after it.
  const std::string strShown[] = {
      "postgresql://zelbrun:***@" + strHost + "/stats",
      "postgres://zelbrun@" + strHost + "/stats?password=***&connect_timeout=2",
  };
  for (std::size_t i = 0; i < std::size(strUris); ++i) {
    CRecordingUi ui;
    CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
    state.SetDatabasePath(strUris[i]);
    try {
      state.OpenDatabase();
      FAIL() << "opened " << strShown[i];
    } catch (const CDatabaseFailure& e) {
      EXPECT_EQ(e.m_strMessage,
                "Cannot open statistics database '" + strShown[i] + "'.\nProgram will abort");
      EXPECT_FALSE(e.m_strReason.empty());
      // The reason comes from a lower layer and could repeat the connection string, so it is
      // checked separately from the message, as is what(), which may end up in a log.
      EXPECT_EQ(e.m_strReason.find("Sup3rSecret"), std::string::npos) << e.m_strReason;
      EXPECT_EQ(std::string(e.what()).find("Sup3rSecret"), std::string::npos);
    }
  }
}

}  // namespace

// A large log is counted in two parts at once (the second on a thread of its
// own). Whatever the log holds and wherever it is split, the table, the mark,
// the hits and the first line from the future equal those of one pass.
struct SplitResult {
  std::vector<Row> rows;
  std::vector<std::string> others;  // HitbookDay's rows, or what a trigger noted
  std::string lastDate;
  std::string lastDateEntries;
  // Stays at -1 when ImportFrom throws, as no number of hits is returned then. Two imports that
  // both end in a read error agree in this field and are told apart by rows and mark.
  long long hits = -1;
  long long firstFutureLine = 0;
  bool readError = false;
  bool operator==(const SplitResult&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SplitResult& r) {
  os << "{hits " << r.hits << ", LastDate " << r.lastDate << ", LastDateEntries "
     << r.lastDateEntries << ", future line " << r.firstFutureLine << ", read error " << r.readError
     << ", rows";
  for (const Row& row : r.rows) os << " " << row;
  os << ", other rows";
  for (const std::string& other : r.others) os << " " << other;
  return os << "}";
}

// Compares imports with each other instead of with written-out results: ExpectSplitsAsOnePass
// takes the result of one pass as the expected one, then repeats the import with many splits.
// Import puts everything back to the start each time, so no run sees the rows or the mark of
// another.
class SplitImportTest : public ImportStateTest {
 protected:
  using Result = SplitResult;

  // One import of strLog into an empty table, from the mark that the
  // settings text strMark gives; split: how, or nullopt for one pass.
  Result Import(zelbrun_test::CMemoryLogSource& source, const std::string& strMark,
                const std::optional<CImportState::SSplit>& split) {
    // Drops the tables of every variant and not only the current ones, since the test over several
    // tables changes m_strTables between imports. Dropping Hitbook also removes its trigger.
    Sql("DROP TABLE IF EXISTS Hitbook; DROP TABLE IF EXISTS HitbookDay; DROP TABLE IF EXISTS "
        "Seen; " +
        m_strTables);
    const fs::path settingsFile = m_dir / "split.conf";
    // Rewrites the file, which discards the mark of the import before; the new import starts from
    // the LastDate lines in strMark, or from the default mark if that is empty.
    std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << m_database.string() << "\n"
                                << strMark;
    Result result;
    {
      CSettingsStore settings(settingsFile.string());
      CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
      // All logs of this fixture are dated around 14 Dec 2026. With this clock, dates after 16 Dec
      // 12:00:00 count as future ones.
      state.SetClock([] {
        CDateTimeValue dtNow;
        dtNow.SetFromFields(2026, 12, 15, 12, 0, 0);
        return dtNow;
      });
      state.LoadSettings(settings, CEnvironment({"AppData=" + m_dir.string()}));
      state.OpenDatabase();
      // SSplit{0} sets the size from which a log is split to 0, which means never. The one pass is
      // therefore really a single pass, whatever the size of the log.
      state.SetSplit(split.value_or(CImportState::SSplit{0}));
      source.m_bParallel = split.has_value();
      // Only a read error is expected and becomes part of the result. A database or settings
      // failure passes through and fails the test.
      try {
        result.hits = state.ImportFrom(source);
      } catch (const CFileException&) {
        result.readError = true;
      }
      result.firstFutureLine = state.GetFirstFutureLine();
      state.CloseDatabase();
    }
    // Table and settings are read after the state is closed and destroyed, through new objects, so
    // the result is what the next run would find.
    const CSettingsStore settings(settingsFile.string());
    result.lastDate = settings.GetProfileString("Settings", "LastDate", "");
    result.lastDateEntries = settings.GetProfileString("Settings", "LastDateEntries", "");
    result.rows = Rows();
    if (m_strTables.find("HitbookDay") != std::string::npos) {
      // Joins the three columns into one text and sorts by it, so that the order in which days
      // were written does not matter.
      result.others =
          TextRows("SELECT Regel || '|' || Day || '|' || Hits FROM HitbookDay ORDER BY 1");
    }
    if (m_strTables.find("Seen") != std::string::npos) {
      // Sorted by rowid, that is in the order in which the trigger fired. Here the order counts:
      // hits that were added up or moved would give fewer or rearranged rows.
      result.others = TextRows("SELECT Regel FROM Seen ORDER BY rowid");
    }
    return result;
  }

  // Returns the first column of each row, which the select must deliver as non-null text. If the
  // statement cannot be prepared, pStatement stays null, the loop does not start and the result is
  // empty.
  std::vector<std::string> TextRows(const char* pszSelect) {
    std::vector<std::string> rows;
    sqlite3* pDb = nullptr;
    EXPECT_EQ(sqlite3_open(m_database.c_str(), &pDb), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    sqlite3_prepare_v2(pDb, pszSelect, -1, &pStatement, nullptr);
    while (pStatement != nullptr && sqlite3_step(pStatement) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0)));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return rows;
  }

  // The tables that each import starts with, empty.
  std::string m_strTables = "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)";

  // Imports strLog in one pass and split at many places, with large blocks
  // and with blocks so small that the scan waits for the import.
  void ExpectSplitsAsOnePass(const std::string& strLog, const std::string& strMark = "",
                             int nError = 0, unsigned nStep = 7) {
    zelbrun_test::CMemoryLogSource onePass(strLog, std::numeric_limits<std::size_t>::max(), nError);
    const Result expected = Import(onePass, strMark, std::nullopt);
    // With the default step of 7 the split goes to 1, 8, 15 and so on up to 99 percent: 15 places
    // with two block sizes, so 30 imports besides the one pass.
    for (unsigned nPercent = 1; nPercent < 100; nPercent += nStep) {
      for (const std::size_t nBlockSize : {std::size_t{64}, std::size_t{1} << 20}) {
        SCOPED_TRACE("split at " + std::to_string(nPercent) + " %, blocks of " +
                     std::to_string(nBlockSize));
        zelbrun_test::CMemoryLogSource source(strLog, std::numeric_limits<std::size_t>::max(),
                                              nError);
        // Splits from a rest of 1 byte on, so even these short logs are divided. At most 2 blocks
        // may wait to be counted, and rows cost nothing, so that the split stays at the percentage
        // asked for.
        EXPECT_EQ(Import(source, strMark, CImportState::SSplit{1, nPercent, nBlockSize, 2, 0}),
                  expected);
      }
    }
  }
};

// "dd Mon  yyy hh:mm:ss" of second nSecond after 14 Dec 2026 00:00:00.
std::string HeadDate(int nSecond) {
  char szText[32];
  const int nDay = 14 + nSecond / 86400;
  std::snprintf(szText, sizeof szText, "%02d Dec  126 %02d:%02d:%02d", nDay, nSecond / 3600 % 24,
                nSecond / 60 % 60, nSecond % 60);
  return szText;
}

TEST_F(SplitImportTest, CountsAsOnePassWhateverTheLogHolds) {
  // Entries at the given seconds, ten rules in turn.
  const auto entries = [](std::initializer_list<int> seconds) {
    std::string strLog;
    int n = 0;
    for (const int nSecond : seconds) {
      strLog += LogEntry(HeadDate(nSecond), "rule " + std::to_string(n++ % 10));
    }
    return strLog;
  };
  std::string strRising;
  std::string strOneSecond;
  std::string strBackwards;
  for (int i = 0; i < 300; ++i) {
    // i / 3 puts three entries in each second from 0 to 99. The case with the mark at 00:00:50
    // thus begins to count at the entry with i = 150.
    strRising += LogEntry(HeadDate(i / 3), "rule " + std::to_string(i % 7));
    // All 300 entries fall in one second. With 150 of them noted as counted before, an import
    // passes over the first 150 and counts the rest. The second part cannot tell from dates alone
    // which of its entries are new; that depends on how many the first part saw.
    strOneSecond += LogEntry(HeadDate(0), "rule " + std::to_string(i % 7));
    // Every fifth entry lies an hour back: passed over behind the mark.
    strBackwards +=
        LogEntry(HeadDate(i % 5 == 4 ? i - 3600 : i + 7200), "rule " + std::to_string(i % 4));
  }
  std::string strMixed;
  for (int i = 0; i < 120; ++i) {
    strMixed += "POP3 session " + std::to_string(i) + " from 192.0.2.30\r\n";
    switch (i % 6) {
      case 0:
        strMixed += LogEntry("xx Dec  126 10:00:00", "unreadable date");
        break;
      case 1:
        // No rule line follows, so the next "POP3 session" line is consumed in its place. A split
        // between these two lines must not change that.
        strMixed += HeadDate(i) + " --- New match without a rule line\n";
        break;
      case 2:
        strMixed += LogEntry("20 Dec  126 10:00:00", "from the future");
        break;
      case 3:
        strMixed += HeadDate(i) + " --- New match\n   Rule valid: no brackets\n";
        // The length of 21 is given because a conversion from the literal alone would end at the
        // NUL and keep only "a NUL". A NUL inside a line does not end the log, unlike one at the
        // start of a line.
        strMixed += std::string("a NUL\0 within a line\n", 21);
        break;
      default:
        strMixed += LogEntry(HeadDate(i), "rule \"quoted\" " + std::to_string(i % 3));
    }
  }
  std::string strHalfUnreadable;
  for (int i = 0; i < 200; ++i) {
    // Each unreadable date borrows from the entry before it. Where the second part begins with
    // such an entry, the date it needs lies in the first part.
    strHalfUnreadable += LogEntry(i % 2 == 0 ? HeadDate(i) : "xx Dec  126 10:00:00", "rule");
  }
  // Goes in front of a character that ends the log, with more entries after it. When the split
  // falls behind that character, the second part reads entries that must not be counted, and its
  // hits have to be dropped.
  const std::string strEndsInTheMiddle = strRising.substr(0, strRising.size() / 2);
  const struct {
    const char* name;
    std::string log;
    std::string mark;
  } cases[] = {
      {"dates rising, three entries a second", strRising, ""},
      {"every entry in one second", strOneSecond, ""},
      {"entries back behind the mark", strBackwards, ""},
      {"the mark in the middle of the log", strRising, "LastDate=14. Dec 2026  00:00:50\n"},
      {"entries of the mark's second counted before", strOneSecond + entries({1, 1, 2}),
       "LastDate=14. Dec 2026  00:00:01\nLastDateEntries=150 14. Dec 2026  00:00:01\n"},
      {"the mark after the whole log", strRising, "LastDate=15. Dec 2026  00:00:00\n"},
      {"every other date unreadable", strHalfUnreadable, ""},
      {"unreadable and future dates, lines without rules, CR LF", strMixed, ""},
      {"a NUL at a line's start ends the log",
       strEndsInTheMiddle + std::string("\0x\n", 3) + strRising, ""},
      {"a NUL at a line's start ends the log before its first hit",
       std::string("\0x\n", 3) + strRising, ""},
      {"0x1A ends the log", strEndsInTheMiddle + "\x1A" + strRising, ""},
      {"a last entry without its rule line", strRising + HeadDate(500) + " --- New match", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSplitsAsOnePass(c.log, c.mark);
  }
}

TEST_F(SplitImportTest, RandomLogsCountAsOnePass) {
  // A fixed seed gives the same logs in every run. The sequence of mt19937 is laid down by the C++
  // standard, while the results of the library's distributions are not, so plain remainders are
  // used below.
  std::mt19937 random(20261217);
  // Fragments of head lines, rule lines and dates, complete and broken, which are strung together
  // into lines that almost look like entries. The line break is listed three times to make it more
  // frequent, and the NUL is built by length, since the literal would convert to an empty string.
  const std::string pieces[] = {"",
                                "\r",
                                std::string(1, '\0'),
                                "x",
                                " --- New match",
                                "--- New match",
                                "   Rule valid: [[a][b]]",
                                "valid: [[x][",
                                "]]",
                                "[",
                                "\"",
                                "14 Dec  126 10:00:0",
                                "14 Dec  126 10:00:01 ",
                                "xx Dec  126 10:00:00 ",
                                "20 Dec  126 10:00:00 ",
                                "\n",
                                "\n",
                                "\n"};
  for (int nLog = 0; nLog < 12; ++nLog) {
    std::string strLog;
    int nSecond = 100;
    for (int nEntry = 0; nEntry < 150; ++nEntry) {
      // Moves by -1 to 3 seconds. The cast to int comes before the subtraction, which in the
      // generator's unsigned type would wrap around instead of giving -1.
      nSecond += static_cast<int>(random() % 5) - 1;  // now and then one back
      strLog += LogEntry(HeadDate(nSecond), "r" + std::to_string(random() % 9));
      if (random() % 4 == 0) {
        for (int n = static_cast<int>(random() % 4); n > 0; --n) {
          strLog += pieces[random() % std::size(pieces)];
        }
        strLog += "\n";
      }
    }
    SCOPED_TRACE("log " + std::to_string(nLog));
    // Every third log starts with a mark at 00:01:40, which is second 100, the value that nSecond
    // begins with; entries that step back behind it are passed over.
    ExpectSplitsAsOnePass(strLog, nLog % 3 == 0 ? "LastDate=14. Dec 2026  00:01:40\n" : "");
  }
}

// The second part's hits go to the engine by rule where the table lets
// them (a plain table, also with the history by day), else one by one: on
// every table the result is that of one pass, also where texts that differ
// in quotes or in letter case take one row, and where hits span days.
TEST_F(SplitImportTest, EveryTableCountsAsOnePass) {
  // Two texts of one row in turn, over three days; the first one's hits
  // come first and last, so that counting them together moves the row's MRU.
  std::string strQuotes;
  std::string strCases;  // the same, for texts of one row under NOCASE
  std::string strMany;   // more rules than entries per block, a new one now and then
  for (int i = 0; i < 240; ++i) {
    // 1000 seconds apart, the 240 pairs reach from 14 to 16 Dec. From second 216,001 on they lie
    // more than a day past the clock that Import sets, so the last ones also go through the
    // handling of future dates.
    const int nSecond = i * 1000;
    // i % 3 is 1 for every third entry only, so the text with double quotes comes first (i = 0)
    // and also last (i = 239). In one pass the row's MRU is then that of the last entry, which
    // grouped counting has to reproduce.
    strQuotes += LogEntry(HeadDate(nSecond), i % 3 != 1 ? "say \"hi\"" : "say 'hi'");
    strQuotes += LogEntry(HeadDate(nSecond + 1), "plain " + std::to_string(i % 4));
    strCases += LogEntry(HeadDate(nSecond), i % 3 != 1 ? "Rule" : "rule");
    // The two escapes are the UTF-8 bytes of an a with umlaut. The letter after them must not be a
    // hexadecimal digit, or it would be read as part of the escape; g is none.
    strCases += LogEntry(HeadDate(nSecond), "R\xC3\xA4gel " + std::to_string(i % 2));
    // 7 and 97 have no common factor, so the first 97 entries name 97 different rules, and from i
    // = 97 on the same order repeats.
    strMany += LogEntry(HeadDate(i * 400), "rule " + std::to_string(i * 7 % 97));
  }
  // In turn a plain table, one with the history by day, one whose rule column ignores letter case,
  // and one with a trigger. The trigger notes each single update, so its table shows whether hits
  // were added up on the way; there they have to arrive one by one, as in one pass.
  const char* const tables[] = {
      "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)",
      "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text); "
      "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL, "
      "PRIMARY KEY (Regel, Day)) WITHOUT ROWID",
      "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT); "
      "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL, "
      "PRIMARY KEY (Regel, Day)) WITHOUT ROWID",
      "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); CREATE TABLE Seen (Regel TEXT); "
      "CREATE TRIGGER Note AFTER UPDATE ON Hitbook BEGIN INSERT INTO Seen VALUES (new.Regel); END",
  };
  for (const char* pszTables : tables) {
    SCOPED_TRACE(pszTables);
    m_strTables = pszTables;
    for (const std::string* pLog : {&strQuotes, &strCases, &strMany}) {
      // A wider step of 13 gives 8 places per log instead of 15, because each of the four tables
      // is tried with all three logs.
      ExpectSplitsAsOnePass(*pLog, "", 0, 13);
    }
  }
}

// A read error counts what came before it, in either part.
TEST_F(SplitImportTest, ReadErrorCountsWhatCameBeforeIt) {
  std::string strLog;
  for (int i = 0; i < 200; ++i) strLog += LogEntry(HeadDate(i), "rule " + std::to_string(i % 5));
  for (const std::size_t nAt : {strLog.size() / 5, strLog.size() * 4 / 5}) {
    SCOPED_TRACE("error at byte " + std::to_string(nAt));
    // The source reads the bytes up to nAt, then fails there.
    ExpectSplitsAsOnePass(strLog.substr(0, nAt), "", EIO);
  }
}

// The second part begins at the share of the log after the first hit that
// the settings ask for, earlier by half the bytes that the engine's rows
// cost the import's thread, and not at all where that rest is small.
TEST(SplitPlaceTest, TheRestAfterTheFirstHitIsSharedByItsCost) {
  // Splits from 1000 bytes on, at 50 percent, and takes each row as 10 bytes of log.
  const CImportState::SSplit split{1000, 50, 1 << 20, 16, 10};
  // Half the rest after 4000 is 3000, hence 7000. 100 rows cost 1000 bytes, and half of that moves
  // the split from 5000 to 4500. With 5000 rows the half, 25,000, exceeds the first part, so the
  // split stops at the end of the first hit. The largest row count would wrap when multiplied by
  // 10, and must end at the same limit instead of at some random place.
  const struct {
    const char* name;
    std::uint64_t firstHitEnd, size, rows, wanted;
  } cases[] = {
      {"no rows: half the log", 0, 10000, 0, 5000},
      {"no rows: half the rest", 4000, 10000, 0, 7000},
      {"rows take their cost from the first part", 0, 10000, 100, 4500},
      {"a first part of no bytes at most", 4000, 10000, 5000, 4000},
      {"so many rows that the cost overflows", 100, 10100, UINT64_MAX, 100},
      {"a rest below the size to split", 9500, 10000, 0, 0},
      {"the first hit at the end", 10000, 10000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CImportState::WantedSplit(split, c.firstHitEnd, c.size, c.rows), c.wanted);
  }
  // A threshold of 0 turns splitting off, although any log is at least that large.
  EXPECT_EQ(CImportState::WantedSplit(CImportState::SSplit{0}, 0, 10000, 0), 0u);
}
