// Imports with the settings in the registry (Windows): the mark reaches
// LastDate exactly once per committed import, also when the process is
// killed at any step of the commit (the killed run is a child process: this
// test program run again with ZELBRUN_TEST_KILL_AT set).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/ImportState.h"
#include "import/ImportTestSupport.h"
#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/RegistryTestSupport.h"
#include "platform/SettingsStore.h"
#include "store/sqlite/HitbookTestSupport.h"

namespace {

namespace fs = std::filesystem;
using zelbrun_test::CRecordingUi;
using zelbrun_test::LogEntry;
using Step = CImportState::ECommitStep;

// Carries the step as the decimal value of its ECommitStep: RunKilledChild writes it, the child
// reads it back with atoi.
constexpr const char* kKillVariable = "ZELBRUN_TEST_KILL_AT";

// Each test gets its own settings, an empty Hitbook table and a log of three entries. A child
// process builds this fixture as well, so it is told the parent's store and log through
// environment variables instead of using its own m_key and m_strLog.
class ImportStateWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    m_database = (m_dir / "statistics.db").string();
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb, "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
    m_key.SetText("Settings", "DatabasePath", m_database);
    m_strLog = (m_dir / "sievra.log").string();
    // Year 105 counts from 1900, so these are entries of 2005. Rule a occurs twice and b once, and
    // two of the three entries share the last second, 20:52:29. Binary mode keeps each line end a
    // single LF.
    std::ofstream(m_strLog, std::ios::binary)
        << LogEntry("27 Sep  105 20:52:28", "a") << LogEntry("27 Sep  105 20:52:29", "b")
        << LogEntry("27 Sep  105 20:52:29", "a");
  }

  // One run as the program makes it: load, open, import, end.
  long long Run() {
    // Everything is built anew for each run, so a second run knows of the first only what the
    // settings and the database kept.
    CRecordingUi ui;
    CSettingsStore settings(m_key.StorePath());
    CImportState state(ui, CCodePage(CCodePage::Kind::SingleByte));
    state.LoadSettings(settings, m_environment);
    state.OpenDatabase();
    const SImportOutcome outcome = state.ProcessLogfile(m_strLog);
    state.CloseDatabase();
    // -1 keeps a log that could not be opened apart from one with nothing new, which gives 0.
    return outcome.bOpened ? outcome.nCountedHits : -1;
  }

  std::string LastDate() const {
    return CSettingsStore(m_key.StorePath()).GetProfileString("Settings", "LastDate", "<none>");
  }

  zelbrun_test::CTestRegistryKey m_key;
  zelbrun_test::CTempFolder m_temp;
  // Initialised from m_temp, so it has to be declared after it.
  fs::path m_dir = m_temp.Path();
  std::string m_database;
  std::string m_strLog;
  CEnvironment m_environment{{"AppData=C:\\nowhere"}};
};

// The date is that of the rule's latest entry: a has 20:52:29, not 20:52:28. The trailing space
// belongs to the date text.
const std::vector<std::string> kRowsAfter{"a|2|27. Sep 2005 20:52:29 ",
                                          "b|1|27. Sep 2005 20:52:29 "};

TEST_F(ImportStateWindowsTest, ImportCountsAndTheRegistryGetsTheMark) {
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(zelbrun_test::HitbookRows(m_database), kRowsAfter);
  // Saved at the commit, with the entries of the last second counted.
  EXPECT_EQ(LastDate(), "27. Sep 2005  20:52:30");
  EXPECT_EQ(Run(), 0);  // the same log again: nothing new, nothing written
  EXPECT_EQ(zelbrun_test::HitbookRows(m_database), kRowsAfter);
  EXPECT_EQ(LastDate(), "27. Sep 2005  20:52:30");
  EXPECT_EQ(m_key.ValueNames("Settings"),
            (std::vector<std::string>{"DatabasePath", "LastDate", "LastDateEntries"}));
  // The count is of entries in the last counted second: b and a at 20:52:29 make 2. The mark
  // itself follows, one second later than those entries.
  EXPECT_EQ(CSettingsStore(m_key.StorePath()).GetProfileString("Settings", "LastDateEntries", ""),
            "2 27. Sep 2005  20:52:30");
}

TEST_F(ImportStateWindowsTest, ALogThatAnotherProgramHoldsCountsNothing) {
  // This handle shares both reading and writing, so a refusal has to come from the reader's side:
  // Windows denies an open that does not share the write access already held here.
  const HANDLE hFilter =
      CreateFileW(fs::path(m_strLog).wstring().c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hFilter, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run(), -1);
  CloseHandle(hFilter);
  EXPECT_EQ(zelbrun_test::HitbookRows(m_database), std::vector<std::string>{});
  EXPECT_EQ(LastDate(), "<none>");
}

// Entries appended later in the second of the last counted entry are
// counted by the next run, and only they.
TEST_F(ImportStateWindowsTest, EntriesAppendedInTheLastCountedSecondAreCounted) {
  EXPECT_EQ(Run(), 3);
  // By date alone these two would pass for counted, as 20:52:29 lies before the mark 20:52:30. The
  // saved count of 2 tells them from the entries already taken; afterwards it is 4.
  std::ofstream(m_strLog, std::ios::binary | std::ios::app)
      << LogEntry("27 Sep  105 20:52:29", "c") << LogEntry("27 Sep  105 20:52:29", "a");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(zelbrun_test::HitbookRows(m_database),
            (std::vector<std::string>{"a|3|27. Sep 2005 20:52:29 ", "b|1|27. Sep 2005 20:52:29 ",
                                      "c|1|27. Sep 2005 20:52:29 "}));
  EXPECT_EQ(CSettingsStore(m_key.StorePath()).GetProfileString("Settings", "LastDateEntries", ""),
            "4 27. Sep 2005  20:52:30");
}

// The child that holds the profile until it is killed.
TEST_F(ImportStateWindowsTest, DISABLED_ProfileHolder) {
  CSettingsStore settings(std::getenv("ZELBRUN_TEST_STORE"));
  std::string strError;
  ASSERT_TRUE(settings.LockProfile(strError)) << strError;
  // Written only once the lock is held, so the parent can take the file's existence as proof of
  // it.
  std::ofstream(std::getenv("ZELBRUN_TEST_SIGNAL")) << "holding";
  Sleep(INFINITE);
}

// One import per profile at a time: a run waits while another process holds
// the profile, and takes it over when that process is killed.
TEST_F(ImportStateWindowsTest, ARunWaitsForTheProfileAndAKilledHolderLetsGo) {
  const std::string strSignal = (m_dir / "holding").string();
  wchar_t szSelf[MAX_PATH];
  GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
  // The quotes keep a path with spaces in one piece. The string is not const because
  // CreateProcessW may write to its command line buffer.
  std::wstring strCommand = L"\"" + std::wstring(szSelf) +
                            L"\" --gtest_also_run_disabled_tests "
                            L"--gtest_filter=ImportStateWindowsTest.DISABLED_ProfileHolder";
  // Set in this process, because a child created without an environment block of its own inherits
  // the parent's.
  SetEnvironmentVariableA("ZELBRUN_TEST_STORE", m_key.StorePath().c_str());
  SetEnvironmentVariableA("ZELBRUN_TEST_SIGNAL", strSignal.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &holder));
  // Waits at most 300 times 50 ms, about 15 seconds, for the child to start and take the lock.
  for (int i = 0; i < 300 && !fs::exists(strSignal); ++i) Sleep(50);
  ASSERT_TRUE(fs::exists(strSignal)) << "the holder never took the profile";

  struct SWaiter {
    std::string strStore;
    // A manual-reset event, so it stays signalled once set, however often it is waited for.
    HANDLE hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } waiter{m_key.StorePath()};
  // The second run is played by a thread with its own store, so this thread stays free to watch it
  // wait and to kill the holder.
  const HANDLE hThread = CreateThread(
      nullptr, 0,
      [](void* pParam) -> DWORD {
        auto* pWaiter = static_cast<SWaiter*>(pParam);
        CSettingsStore settings(pWaiter->strStore);
        std::string strError;
        const bool bLocked = settings.LockProfile(strError);
        SetEvent(pWaiter->hDone);
        return bLocked ? 0 : 1;
      },
      &waiter, 0, nullptr);
  ASSERT_NE(hThread, nullptr);
  EXPECT_EQ(WaitForSingleObject(waiter.hDone, 300), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the second run did not wait";
  // TerminateProcess only starts the ending, so the process handle is waited for before the lock
  // is expected to be free.
  TerminateProcess(holder.hProcess, 9);
  WaitForSingleObject(holder.hProcess, INFINITE);
  EXPECT_EQ(WaitForSingleObject(waiter.hDone, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the killed holder's lock stayed";
  // The thread works on waiter, which lives on this stack, so it must have ended before the test
  // returns.
  WaitForSingleObject(hThread, INFINITE);
  // Starts as 1, the thread's value for a failed lock, so an exit code that cannot be read does
  // not pass for success.
  DWORD nExit = 1;
  GetExitCodeThread(hThread, &nExit);
  EXPECT_EQ(nExit, 0u);
  CloseHandle(hThread);
  CloseHandle(waiter.hDone);
  CloseHandle(holder.hThread);
  CloseHandle(holder.hProcess);
}

// The child: one import that dies at the step named in the environment.
TEST_F(ImportStateWindowsTest, DISABLED_KilledChild) {
  const char* pszStep = std::getenv(kKillVariable);
  ASSERT_NE(pszStep, nullptr);
  const int nStep = std::atoi(pszStep);
  CRecordingUi ui;
  CSettingsStore settings(std::getenv("ZELBRUN_TEST_STORE"));
  CImportState state(ui, CCodePage(CCodePage::Kind::SingleByte));
  state.LoadSettings(settings, m_environment);
  state.OpenDatabase();
  // TerminateProcess runs no destructors, so neither the transaction nor the settings get a chance
  // to tidy up, just as in a real kill.
  state.SetCommitStepHook([nStep](Step step) {
    if (static_cast<int>(step) == nStep) TerminateProcess(GetCurrentProcess(), 9);
  });
  state.ProcessLogfile(std::getenv("ZELBRUN_TEST_LOG"));
  // Differs from the hook's 9, so the parent notices a step that was never reached.
  ExitProcess(1);  // the hook did not fire
}

// Gives the child's exit code: 9 when it died at the step, 0 when it could not be started. Both
// handles are closed after the wait.
DWORD RunKilledChild(Step step, const std::string& strStore, const std::string& strLog) {
  wchar_t szSelf[MAX_PATH];
  GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
  std::wstring strCommand = L"\"" + std::wstring(szSelf) +
                            L"\" --gtest_also_run_disabled_tests "
                            L"--gtest_filter=ImportStateWindowsTest.DISABLED_KilledChild";
  SetEnvironmentVariableA(kKillVariable, std::to_string(static_cast<int>(step)).c_str());
  SetEnvironmentVariableA("ZELBRUN_TEST_STORE", strStore.c_str());
  SetEnvironmentVariableA("ZELBRUN_TEST_LOG", strLog.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD nExit = 0;
  if (CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &nExit);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // A null value removes the variable, so processes started later do not inherit the step.
  SetEnvironmentVariableA(kKillVariable, nullptr);
  return nExit;
}

// The database commit is the dividing point. Killed before it, the rows are gone and the next run
// counts all 3 entries; killed after it, the rows stand, and the next run must count 0 and still
// end with the mark in place.
TEST_F(ImportStateWindowsTest, KilledAtAnyStepOfTheCommitTheNextRunCountsEachEntryOnce) {
  const struct {
    const char* name;
    Step killAt;
    bool bCommitted;       // the table after the kill
    const char* pszAfter;  // LastDate after the next run
  } cases[] = {
      {"after the mark was prepared", Step::MarkPrepared, false, "27. Sep 2005  20:52:30"},
      {"after the database commit", Step::DatabaseCommitted, true, "27. Sep 2005  20:52:30"},
      {"after the mark was put in place", Step::MarkInPlace, true, "27. Sep 2005  20:52:30"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts as a first import: no mark and no rows, with the log unchanged.
    // DatabasePath goes with the tree and has to be set again.
    RegDeleteTreeA(HKEY_CURRENT_USER, (m_key.SubKey() + "\\Settings").c_str());
    m_key.SetText("Settings", "DatabasePath", m_database);
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &pDb), SQLITE_OK);
    sqlite3_exec(pDb, "DELETE FROM Hitbook", nullptr, nullptr, nullptr);
    sqlite3_close(pDb);

    // Any other code means the child did not die at the chosen step, and the checks below would
    // prove nothing.
    ASSERT_EQ(RunKilledChild(c.killAt, m_key.StorePath(), m_strLog), 9u);
    EXPECT_EQ(zelbrun_test::HitbookRows(m_database),
              c.bCommitted ? kRowsAfter : std::vector<std::string>{});

    // The next run: every entry counted exactly once, and its mark saved.
    EXPECT_EQ(Run(), c.bCommitted ? 0 : 3);
    EXPECT_EQ(zelbrun_test::HitbookRows(m_database), kRowsAfter);
    EXPECT_EQ(LastDate(), c.pszAfter);
    // Nothing of the killed run is left beside the mark.
    EXPECT_EQ(m_key.ValueNames("Settings"),
              (std::vector<std::string>{"DatabasePath", "LastDate", "LastDateEntries"}));
  }
}

}  // namespace
