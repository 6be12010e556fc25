/*
 * Runs the unattended import on real files and a real SQLite database in a folder of the test's
 * own, then compares the exit code, the exact messages, the rows counted and the stored processing
 * mark. Successive runs in a test share what lies on disk, not the settings or state objects,
 * which are built anew. Where file permissions matter, the run takes place in a child process, and
 * the parent checks its exit code and standard error and then the files it left.
 */
#include "app/UnattendedRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "app/tests/AppTestSupport.h"
#include "platform/CodePage.h"

namespace {

using zelbrun_test::CRecordingUi;
using zelbrun_test::CRunFolder;
using zelbrun_test::LogEntry;

// m_err collects the output of all runs in a test, so a test that compares a later run's output
// clears it first.
class UnattendedRunTest : public ::testing::Test {
 protected:
  int Run() {
    CSettingsStore settings(m_folder.Path("zelbrun.conf").string());
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    return RunWithoutDisplay(state, settings, m_folder.Environment(), "zelbrun", m_err);
  }

  CRunFolder m_folder;
  CRecordingUi m_ui;
  std::ostringstream m_err;
};

TEST_F(UnattendedRunTest, ImportsTheConfiguredLogAndSavesTheMark) {
  m_folder.CreateDatabase();
  // The mark is 27 Sep 20:00:00, so the entry of 26 Sep is passed over and the other three count:
  // Viagra twice, with the later date, and Lottery once. Year 105 comes out as 2005, that is 1900
  // + 105.
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra") +
                                   LogEntry("27 Sep  105 20:52:30", "Lottery") +
                                   LogEntry("26 Sep  105 10:00:00", "Passed over") +
                                   LogEntry("28 Sep  105 08:00:00", "Viagra"));
  // Backslashes in the settings count as folder separators.
  std::string strLog = m_folder.Path("sievra.log").string();
  // Turns the separator before the file name into a backslash.
  strLog.replace(strLog.rfind('/'), 1, "\\");
  m_folder.WriteSettings(strLog, m_folder.Path("statistics.mdb").string(),
                         "27. Sep 2005  20:00:00");

  EXPECT_EQ(Run(), kExitUnattendedDone);
  EXPECT_EQ(m_err.str(), "");
  const std::map<std::string, std::string> mapExpected{{"Viagra", "2|28. Sep 2005 08:00:00 "},
                                                       {"Lottery", "1|27. Sep 2005 20:52:30 "}};
  EXPECT_EQ(m_folder.Hits(), mapExpected);
  // The mark lies one second after the newest entry, 08:00:00.
  EXPECT_EQ(m_folder.StoredLastDate(), "28. Sep 2005  08:00:01");
  EXPECT_EQ(m_ui.m_nBegun, m_ui.m_nEnded);
}

// A head line dated far in the future (a garbled year) is counted once and
// named with its line; the mark stays at the last real date.
TEST_F(UnattendedRunTest, DateFromTheFutureIsNamedWithItsFirstLine) {
  m_folder.CreateDatabase();
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra") +
                                   LogEntry("09 Oct  2026 10:00:00", "Garbled") +
                                   LogEntry("09 Oct  2027 10:00:00", "Garbled"));
  const std::string strLog = m_folder.Path("sievra.log").string();
  m_folder.WriteSettings(strLog, m_folder.Path("statistics.mdb").string());
  EXPECT_EQ(Run(), kExitUnattendedDone);
  EXPECT_EQ(m_err.str(), "zelbrun: the log " + strLog +
                             " has a date more than a day ahead at line 3: such entries are "
                             "counted once and do not move the processing mark\n");
  // Both garbled years come out as 2102, which is 1900 plus their first three digits, 202; so the
  // two entries fall on one date.
  const std::map<std::string, std::string> mapExpected{
      {"Viagra", "1|27. Sep 2005 20:52:28 "}, {"Garbled", "2|09. Oct 2102  10:00:00 "}};
  EXPECT_EQ(m_folder.Hits(), mapExpected);
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:52:29");
  m_err.str("");
  EXPECT_EQ(Run(), kExitUnattendedDone);  // counted once: the next run adds nothing
  EXPECT_EQ(m_folder.Hits(), mapExpected);
}

TEST_F(UnattendedRunTest, LogThatCannotBeOpenedIsNamedWithTheReason) {
  m_folder.CreateDatabase();
  m_folder.Write("locked.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  std::filesystem::create_directory(m_folder.Path("folder.log"));
  // flock ties the lock to this open file, so it also holds against a second open of the log by
  // the same process, as happens in Run.
  const int hLock = open(m_folder.Path("locked.log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(hLock, 0);
  ASSERT_EQ(flock(hLock, LOCK_EX), 0);
  const struct {
    const char* log;
    const char* reason;
  } cases[] = {{"missing.log", "No such file or directory"},
               {"folder.log", "Is a directory"},
               {"locked.log", "locked by another program"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    m_err.str("");
    const std::string strLog = m_folder.Path(c.log).string();
    m_folder.WriteSettings(strLog, m_folder.Path("statistics.mdb").string());
    EXPECT_EQ(Run(), kExitUnattendedDone);
    EXPECT_EQ(m_err.str(), "zelbrun: cannot open the log " + strLog + ": " + c.reason + "\n");
    EXPECT_TRUE(m_folder.Hits().empty());
    EXPECT_EQ(m_folder.StoredLastDate(), "<none>");  // nothing counted, nothing written
  }
  close(hLock);
}

TEST_F(UnattendedRunTest, LogThatCannotBeReadIsNamedWithTheReason) {
  // File permissions do not bind root: the run goes on as "nobody" then,
  // in a child process, on a folder open to all.
  m_folder.CreateDatabase();
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  const std::string strLog = m_folder.Path("sievra.log").string();
  m_folder.WriteSettings(strLog, m_folder.Path("statistics.mdb").string());
  // Path("") is the folder itself. Write permission on it lets new files, such as SQLite's
  // journal, be made beside the database.
  ASSERT_EQ(chmod(m_folder.Path("").c_str(), 0777), 0);
  for (const char* pszName : {"statistics.mdb", "zelbrun.conf"}) {
    ASSERT_EQ(chmod(m_folder.Path(pszName).c_str(), 0666), 0);
  }
  // Mode 0 also shuts out the owner, so the open fails for a user other than root without a change
  // of user.
  ASSERT_EQ(chmod(strLog.c_str(), 0), 0);
  // The child must see this test's folder, not one of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  auto run = [&] {
    // Real, effective and saved ids all change, so root's rights are gone for good. Exit code 3 is
    // not the one expected below, so a failed change fails the test.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(3);
    const int nExitCode = Run();
    // m_err lives in the child's memory; standard error is what the parent can compare.
    std::cerr << m_err.str();
    // _Exit runs no destructors, so the child does not clear away the folder that the parent still
    // needs.
    std::_Exit(nExitCode);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(kExitUnattendedDone),
              "^zelbrun: cannot open the log " + strLog + ": Permission denied\n$");
  EXPECT_TRUE(m_folder.Hits().empty());
}

TEST_F(UnattendedRunTest, DatabaseFailuresGiveTheMessageAndTheEnginesReason) {
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  m_folder.Sql("no-table.mdb", "CREATE TABLE Other (x)");
  // nowhere.mdb already fails at the open; no-table.mdb opens and fails later, when Hitbook is
  // needed. So the two rows cover both values of bOpened in RunWithoutDisplay.
  const struct {
    const char* database;
    std::string message;
    const char* reason;
  } cases[] = {
      {"nowhere.mdb",
       "Cannot open statistics database '" + m_folder.Path("nowhere.mdb").string() +
           "'.\nProgram will abort",
       "unable to open database file"},
      {"no-table.mdb", "Error while updating database, program will crash now.",
       "no such table: Hitbook"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.database);
    m_err.str("");
    m_folder.WriteSettings(m_folder.Path("sievra.log").string(),
                           m_folder.Path(c.database).string());
    EXPECT_EQ(Run(), kExitDatabaseFailure);
    // A database file that does not exist gets a line on how to make it.
    const std::string strHint =
        std::string(c.database) == "nowhere.mdb"
            ? "zelbrun: create the database with: sqlite3 " +
                  m_folder.Path("nowhere.mdb").string() + " < " + ZELBRUN_INSTALLED_DATADIR +
                  "/hitbook.sql (man zelbrun)\n"
            : "";
    EXPECT_EQ(m_err.str(), "zelbrun: " + c.message + "\nzelbrun: " + c.reason + "\n" + strHint);
    EXPECT_EQ(m_folder.StoredLastDate(), "<none>");
  }
  // sqlite3_open would create a missing file; the run must not, or a wrong path would leave an
  // empty database behind.
  EXPECT_FALSE(std::filesystem::exists(m_folder.Path("nowhere.mdb")));
}

TEST_F(UnattendedRunTest, LockedDatabaseIsWaitedForThenReportedAsLocked) {
  m_folder.CreateDatabase();
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  m_folder.WriteSettings(m_folder.Path("sievra.log").string(),
                         m_folder.Path("statistics.mdb").string());
  sqlite3* pHolder = nullptr;
  // A second connection, in this process, plays the other program.
  ASSERT_EQ(sqlite3_open(m_folder.Path("statistics.mdb").c_str(), &pHolder), SQLITE_OK);
  // Another program is writing: the database can be opened and read, but
  // not written until the busy timeout runs out.
  ASSERT_EQ(sqlite3_exec(pHolder, "BEGIN IMMEDIATE; INSERT INTO Hitbook VALUES ('x', 1, 'y')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Run(), kExitDatabaseFailure);  // after the busy timeout
  // Must come before Hits below: the row 'x' goes away with it, so an empty table shows that the
  // run added nothing.
  sqlite3_exec(pHolder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(pHolder);
  EXPECT_EQ(m_err.str(),
            "zelbrun: Error while updating database, program will crash now.\n"
            "zelbrun: database is locked\n");
  EXPECT_TRUE(m_folder.Hits().empty());
  EXPECT_EQ(m_folder.StoredLastDate(), "<none>");
}

TEST_F(UnattendedRunTest, ReadErrorIsReportedWithExitCodeOne) {
  // Reading /proc/self/mem from its start fails with EIO.
  m_folder.CreateDatabase();
  // The file can be opened, so the run gets past the check for an unopened log and fails in the
  // reading, which arrives as an exception.
  m_folder.WriteSettings("/proc/self/mem", m_folder.Path("statistics.mdb").string(),
                         "27. Sep 2005  20:00:00");
  EXPECT_EQ(Run(), kExitReadError);
  EXPECT_EQ(m_err.str(),
            "zelbrun: An unknown error occurred while accessing /proc/self/mem.\n"
            "zelbrun: Input/output error\n");
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:00:00");  // nothing counted
}

TEST_F(UnattendedRunTest, SettingsThatCannotTakeTheMarkEndWithExitCodeThree) {
  // The settings lie in a read-only folder (as under ProtectHome=read-only);
  // the run goes on as "nobody" when the tests run as root.
  m_folder.CreateDatabase();
  // A count of 5 before the run makes a wrongly kept hit visible: it would be 6.
  m_folder.Sql("statistics.mdb", "INSERT INTO Hitbook VALUES ('Viagra', 5, 'then')");
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  const std::filesystem::path config = m_folder.Path("config");
  std::filesystem::create_directory(config);
  const std::string strSettings = (config / "zelbrun.conf").string();
  const std::string strBefore = "[Settings]\nSievraLogPath=" +
                                m_folder.Path("sievra.log").string() + "\nDatabasePath=" +
                                m_folder.Path("statistics.mdb").string() + "\n";
  std::ofstream(strSettings) << strBefore;
  ASSERT_EQ(chmod(m_folder.Path("").c_str(), 0777), 0);
  ASSERT_EQ(chmod(m_folder.Path("statistics.mdb").c_str(), 0666), 0);
  ASSERT_EQ(chmod(strSettings.c_str(), 0644), 0);
  // Read and enter only: the settings can still be loaded, but no file can be created or renamed
  // in the folder. Set last, since a user other than root could no longer create the settings
  // file.
  ASSERT_EQ(chmod(config.c_str(), 0555), 0);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child sees this test's folder
  auto run = [&] {
    // 9 is none of the run's exit codes, so a failed change of user cannot pass for a result.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(9);
    // Run is not used here, as the settings lie in config and the messages go straight to standard
    // error.
    CSettingsStore settings(strSettings);
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    const int nExitCode =
        RunWithoutDisplay(state, settings, m_folder.Environment(), "zelbrun", std::cerr);
    std::_Exit(nExitCode);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(kExitSettingsFailure),
              "^zelbrun: Cannot save the processing mark in '" + strSettings +
                  "': Permission denied.\nNothing of this import was counted.\n$");
  EXPECT_EQ(m_folder.Hits(), (std::map<std::string, std::string>{{"Viagra", "5|then"}}));
  EXPECT_EQ(m_folder.Read("config/zelbrun.conf"), strBefore);
  // Without write permission on config, a user other than root could not delete the file in it.
  chmod(config.c_str(), 0755);
}

TEST_F(UnattendedRunTest, SettingsThatCannotBeReadStopTheRunBeforeTheDatabase) {
  // A directory in place of the file makes the reading fail for root as well, so no child process
  // is needed.
  std::filesystem::create_directory(m_folder.Path("zelbrun.conf"));
  EXPECT_EQ(Run(), kExitSettingsFailure);
  // No database was created, yet no message speaks of it: the run ended before the open.
  EXPECT_EQ(m_err.str(), "zelbrun: Cannot read the settings file '" +
                             m_folder.Path("zelbrun.conf").string() +
                             "': Is a directory.\nNothing was imported.\n");
}

TEST(UnattendedRunMessages, ReadErrorNamesThePath) {
  EXPECT_EQ(ReadErrorMessage("/var/log/sievra.log"),
            "An unknown error occurred while accessing /var/log/sievra.log.");
}

// A first run: no settings file, so the default database under AppData,
// written with backslashes, cannot be opened. The message keeps its text with
// the path in "/", the engine's reason follows, then what to create; a
// settings file with mistakes gets its warnings first, and the values are
// taken as written.
TEST_F(UnattendedRunTest, FirstRunSaysWhichFilesToCreate) {
  EXPECT_EQ(Run(), kExitDatabaseFailure);
  const std::string strAppData = m_folder.Path("appdata").string();
  EXPECT_EQ(m_err.str(),
            "zelbrun: Cannot open statistics database '" + strAppData +
                "/SpamPal/plugins/sievra/statistics.mdb'.\nProgram will abort\n"
                "zelbrun: unable to open database file\n"
                "zelbrun: no settings file: create " +
                m_folder.Path("zelbrun.conf").string() +
                " with the lines [Settings], SievraLogPath=<the log> and DatabasePath=<the "
                "database>, and the database with: sqlite3 <the database> < " +
                ZELBRUN_INSTALLED_DATADIR + "/hitbook.sql (man zelbrun)\n");

  m_err.str("");
  m_folder.CreateDatabase();
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  m_folder.Write("zelbrun.conf", "DatabasePath=" + m_folder.Path("statistics.mdb").string() +
                                     "\n[Settings]\nSievraLogPath=" +
                                     m_folder.Path("sievra.log").string() +
                                     " \nDatabasePath=" + m_folder.Path("statistics.mdb").string() +
                                     "\n");
  EXPECT_EQ(Run(), kExitUnattendedDone);
  const std::string strFile = m_folder.Path("zelbrun.conf").string();
  // The log path with its blank names no file: taken as written.
  EXPECT_EQ(m_err.str(), "zelbrun: warning: " + strFile +
                             " line 3: the value of SievraLogPath ends with a blank, which is "
                             "taken as part of it\n"
                             "zelbrun: cannot open the log " +
                             m_folder.Path("sievra.log").string() +
                             " : No such file or directory\n");
  EXPECT_TRUE(m_folder.Hits().empty());
}

}  // namespace
