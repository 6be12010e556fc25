// Imports on a PostgreSQL server that fail on the way: a run killed at each
// point of its commit, a connection lost in the import, a commit cut off from
// its answer. The next run always leaves every entry counted once.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "import/ImportState.h"
#include "import/ImportTestSupport.h"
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

struct SCommitScene {
  SCommitScene() {
    std::ofstream(log, std::ios::binary) << LogEntry("27 Sep  105 20:52:28", "a") +
                                                LogEntry("27 Sep  105 20:52:29", "b") +
                                                LogEntry("27 Sep  105 20:52:29", "a");
  }

  void WriteSettings(const std::string& strDatabasePath) const {
    fs::remove_all(settingsFile.parent_path());
    fs::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile) << "[Settings]\nDatabasePath=" << strDatabasePath << "\n";
  }

  // The run after an interrupted one settles what that one left and imports
  // the log again: every entry is then counted once, and the mark is right.
  void ExpectNextRunCountsEachEntryOnce(const CPgTestDatabase& pg) const {
    CRecordingUi ui;
    CSettingsStore settings(settingsFile.string());
    CImportState next(ui, CCodePage(CCodePage::Kind::Utf8));
    next.LoadSettings(settings, environment);
    next.OpenDatabase();
    next.ProcessLogfile(log.string());
    next.CloseDatabase();
    EXPECT_EQ(pg.Rows(), vecRowsAfter);
    if (bHistory) {
      EXPECT_EQ(Days(pg), vecDaysAfter);
    }
    // The killed run's mark when it was committed, else the next run's: the
    // same either way.
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", ""), "27. Sep 2005  20:52:30");
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDateEntries", ""),
              "2 27. Sep 2005  20:52:30");
  }

  const zelbrun_test::CTempFolder temp;
  const fs::path log = temp.Path() / "sievra.log";
  const fs::path settingsFile = temp.Path() / "config" / "zelbrun.conf";
  const CEnvironment environment{{"AppData=" + temp.Path().string()}};
  const std::vector<std::string> vecRowsAfter{"a|2|27. Sep 2005 20:52:29 ",
                                              "b|1|27. Sep 2005 20:52:29 "};
  // With the history table (created by the test that sets it).
  bool bHistory = false;
  const std::vector<std::string> vecDaysAfter{"a|2005-09-27|2", "b|2005-09-27|1"};
  static std::vector<std::string> Days(const CPgTestDatabase& pg) {
    return pg.Sql("SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day");
  }
};

// With the history on, HitbookDay goes with Hitbook and the mark.
TEST(ImportEnginesTest, KilledAtAnyPointOfTheCommitTheNextRunCountsEachEntryOnce) {
  REQUIRE_PG_SERVER();
  using Step = CImportState::ECommitStep;
  for (const bool bHistory : {false, true}) {
    SCOPED_TRACE(bHistory ? "with the history" : "without the history");
    SCommitScene scene;
    scene.bHistory = bHistory;
    const struct {
      const char* name;
      Step killAt;
      bool committed;  // table after the kill
    } cases[] = {{"after the mark was prepared", Step::MarkPrepared, false},
                 {"after the database commit", Step::DatabaseCommitted, true},
                 {"after the mark was put in place", Step::MarkInPlace, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      CPgTestDatabase pg;
      if (bHistory) {
        pg.Sql(
            "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits BIGINT NOT "
            "NULL, "
            "PRIMARY KEY (Regel, Day))");
      }
      scene.WriteSettings(pg.Uri());

      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        CRecordingUi ui;
        CSettingsStore settings(scene.settingsFile.string());
        CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
        state.LoadSettings(settings, scene.environment);
        state.OpenDatabase();
        state.SetCommitStepHook([&c](Step step) {
          if (step == c.killAt) ::raise(SIGKILL);
        });
        state.ProcessLogfile(scene.log.string());
        std::_Exit(1);  // the hook did not fire
      }
      int nStatus = 0;
      ::waitpid(pid, &nStatus, 0);
      ASSERT_TRUE(WIFSIGNALED(nStatus));
      // The server ends the killed run's session; its transaction is gone.
      EXPECT_EQ(pg.Rows(), c.committed ? scene.vecRowsAfter : std::vector<std::string>{});
      if (bHistory) {
        EXPECT_EQ(SCommitScene::Days(pg),
                  c.committed ? scene.vecDaysAfter : std::vector<std::string>{});
      }
      scene.ExpectNextRunCountsEachEntryOnce(pg);
    }
  }
}

// Bytes that are no UTF-8 character in a UTF-8 log are stored as U+FFFD, one
// for each byte, and the same bytes are counted on that row again.

TEST(ImportEnginesTest, AConnectionLostInTheImportChangesNothing) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  pg.Sql("INSERT INTO Hitbook VALUES ('rule', 1, 'old')");
  PGconn* pHolder = PQconnectdb(pg.Uri().c_str());
  ASSERT_EQ(PQstatus(pHolder), CONNECTION_OK);
  PQclear(PQexec(pHolder, "BEGIN; LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE"));
  std::thread terminate([&pg] {
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::vector<std::string> vecEnded =
          pg.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                 pg.Name() + "' AND wait_event_type = 'Lock'");
      if (!vecEnded.empty()) return;
    }
  });
  const zelbrun_test::CTempFolder temp;
  const fs::path log = temp.Path() / "sievra.log";
  std::ofstream(log, std::ios::binary)
      << LogEntry("27 Sep  105 20:52:28", "rule") + LogEntry("27 Sep  105 20:52:29", "new");
  CRecordingUi ui;
  CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
  state.SetDatabasePath(pg.Uri());
  state.OpenDatabase();
  try {
    state.ProcessLogfile(log.string());
    ADD_FAILURE() << "no database failure";
  } catch (const CDatabaseFailure& e) {
    EXPECT_EQ(e.m_strMessage, "Error while updating database, program will crash now.");
    EXPECT_NE(e.m_strReason.find("terminat"), std::string::npos) << e.m_strReason;
  }
  terminate.join();
  PQclear(PQexec(pHolder, "COMMIT"));
  PQfinish(pHolder);
  EXPECT_EQ(state.GetMark().GetDays(), 0.0);
  EXPECT_EQ(pg.Rows(), std::vector<std::string>{"rule|1|old"});
}

// A server that cannot be reached fails the open with the exact message and
// libpq's reason.

TEST(ImportEnginesTest, IsCommittedAsksTheServerAndRefusesToGuessARunningTransaction) {
  REQUIRE_PG_SERVER();
  CPgTestDatabase pg;
  PGconn* pOther = PQconnectdb(pg.Uri().c_str());
  ASSERT_EQ(PQstatus(pOther), CONNECTION_OK);
  const auto BeginNumbered = [pOther] {
    PQclear(PQexec(pOther, "BEGIN"));
    PGresult* pResult = PQexec(pOther, "SELECT txid_current()");
    const std::uint64_t nNumber = std::strtoull(PQgetvalue(pResult, 0, 0), nullptr, 10);
    PQclear(pResult);
    return nNumber;
  };
  CStatisticsDatabase db;
  db.Open(pg.Uri());
  const std::uint64_t nCommitted = BeginNumbered();
  EXPECT_THROW(db.IsCommitted(nCommitted), CStoreFailure);
  PQclear(PQexec(pOther, "COMMIT"));
  EXPECT_TRUE(db.IsCommitted(nCommitted));
  const std::uint64_t nRolledBack = BeginNumbered();
  PQclear(PQexec(pOther, "ROLLBACK"));
  EXPECT_FALSE(db.IsCommitted(nRolledBack));
  PQfinish(pOther);
}

// Between the client and the test server, on a socket of its own: passes
// everything on, but cuts the connection at the client's COMMIT, before it
// reaches the server, or after the server committed and before its answer
// reaches the client.
class CCommitCutter {
 public:
  enum class ECut { BeforeCommit, AfterCommit };

  CCommitCutter(const fs::path& dir, ECut cut) : m_dir(dir), m_cut(cut) {
    m_hListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(dir);
    EXPECT_EQ(::bind(m_hListen, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_hListen, 4), 0);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CCommitCutter() {
    m_bStop = true;
    m_thread.join();
    ::close(m_hListen);
  }
  CCommitCutter(const CCommitCutter&) = delete;
  CCommitCutter& operator=(const CCommitCutter&) = delete;

  std::string Uri(const std::string& strDb) const {
    std::string strHost;
    for (const char ch : m_dir.string())
      strHost += ch == '/' ? std::string("%2F") : std::string(1, ch);
    return "postgresql://postgres@" + strHost + "/" + strDb;
  }

 private:
  static sockaddr_un Address(const fs::path& dir) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string strPath = (dir / ".s.PGSQL.5432").string();
    std::strncpy(address.sun_path, strPath.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  void Serve() {
    while (!m_bStop) {
      pollfd listen{m_hListen, POLLIN, 0};
      if (::poll(&listen, 1, 100) <= 0) continue;
      const int hClient = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (hClient >= 0) Pass(hClient);  // one connection at a time
    }
  }

  void Pass(int hClient) {
    const int hServer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(std::getenv("ZELBRUN_PG_DIR"));
    bool bOpen =
        ::connect(hServer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    bool bCommitSent = false;
    char buffer[65536];
    while (bOpen && !m_bStop) {
      pollfd fds[2] = {{hClient, POLLIN, 0}, {hServer, POLLIN, 0}};
      if (::poll(fds, 2, 100) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t nRead = ::read(hClient, buffer, sizeof buffer);
        const bool bCommit =
            nRead > 0 && std::string_view(buffer, static_cast<std::size_t>(nRead))
                                 .find(std::string_view("COMMIT\0", 7)) != std::string_view::npos;
        if (nRead <= 0 || (bCommit && m_cut == ECut::BeforeCommit)) break;
        bOpen = ::write(hServer, buffer, static_cast<std::size_t>(nRead)) == nRead;
        bCommitSent = bCommitSent || bCommit;
      }
      if (fds[1].revents != 0) {
        const ssize_t nRead = ::read(hServer, buffer, sizeof buffer);
        // The server's answer to the COMMIT: it has committed; the client
        // never hears of it.
        if (nRead <= 0 || bCommitSent) break;
        bOpen = ::write(hClient, buffer, static_cast<std::size_t>(nRead)) == nRead;
      }
    }
    ::close(hServer);
    ::close(hClient);
  }

  fs::path m_dir;
  ECut m_cut;
  int m_hListen = -1;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

// Waits until the server has ended every session on the database but the
// ones of this test's own checks.
void WaitForSessionsToEnd(const CPgTestDatabase& pg) {
  for (int i = 0; i < 100; ++i) {
    if (pg.Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
               "pid <> pg_backend_pid()") == std::vector<std::string>{"0"}) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "a session did not end";
}

// A commit whose connection is lost, or whose server restarts, leaves the run
// not knowing whether it took effect: a database failure, the mark not moved,
// and the next run settles it, so that every entry is counted once.
TEST(ImportEnginesTest, ACommitCutOffFromItsAnswerIsSettledByTheNextRun) {
  REQUIRE_PG_SERVER();
  enum class ECut { BeforeCommit, AfterCommit, ServerRestart };
  const SCommitScene scene;
  const struct {
    const char* pszName;
    ECut cut;
    bool bCommitted;
  } cases[] = {{"connection lost before the COMMIT reached the server", ECut::BeforeCommit, false},
               {"connection lost after the server committed", ECut::AfterCommit, true},
               {"server restarted before the commit", ECut::ServerRestart, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CPgTestDatabase pg;
    const fs::path cutterDir = scene.temp.Path() / "cutter";
    fs::remove_all(cutterDir);
    fs::create_directories(cutterDir);
    std::optional<CCommitCutter> cutter;
    std::string strUri = pg.Uri();
    if (c.cut != ECut::ServerRestart) {
      cutter.emplace(cutterDir, c.cut == ECut::BeforeCommit ? CCommitCutter::ECut::BeforeCommit
                                                            : CCommitCutter::ECut::AfterCommit);
      strUri = cutter->Uri(pg.Name());
    }
    scene.WriteSettings(strUri);
    {
      CRecordingUi ui;
      CSettingsStore settings(scene.settingsFile.string());
      CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
      state.LoadSettings(settings, scene.environment);
      state.OpenDatabase();
      const double dMarkBefore = state.GetMark().GetDays();
      if (c.cut == ECut::ServerRestart) {
        state.SetCommitStepHook([](CImportState::ECommitStep step) {
          if (step != CImportState::ECommitStep::MarkPrepared) return;
          const std::string strCommand = "bash " ZELBRUN_SOURCE_DIR
                                         "/scripts/pg-test-cluster.sh restart " +
                                         std::string(std::getenv("ZELBRUN_PG_DIR"));
          EXPECT_EQ(std::system(strCommand.c_str()), 0);
        });
      }
      try {
        state.ProcessLogfile(scene.log.string());
        ADD_FAILURE() << "no database failure";
      } catch (const CDatabaseFailure& e) {
        EXPECT_EQ(e.m_strMessage, "Error while updating database, program will crash now.");
        EXPECT_FALSE(e.m_strReason.empty());
      }
      EXPECT_EQ(state.GetMark().GetDays(), dMarkBefore);
      state.CloseDatabase();
    }
    cutter.reset();
    WaitForSessionsToEnd(pg);
    EXPECT_EQ(pg.Rows(), c.bCommitted ? scene.vecRowsAfter : std::vector<std::string>{});
    CSettingsStore settings(scene.settingsFile.string());
    EXPECT_EQ(settings.GetProfileString("Settings", "LastDate", "none"), "none");
    // The next run goes to the server directly; the prepared mark stays.
    ASSERT_TRUE(settings.WriteProfileString("Settings", "DatabasePath", pg.Uri()));
    scene.ExpectNextRunCountsEachEntryOnce(pg);
  }
}

}  // namespace
