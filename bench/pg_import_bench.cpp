// PostgreSQL import benchmark: imports the 1,000,000-entry logs (50 rules
// into a fresh table; 50,000 rules into a table that holds one row per rule)
// into a private PostgreSQL server over its Unix socket, and prints beside
// it, from the same run, the SQLite import of the same log and
// `grep -c -- '--- New match'` on the same file, with the peak RSS of both
// imports and the sums of Count, which must agree.
//
//   pg_import_bench [--workdir DIR] [--runs N] [--entries N]
//
// The server is the tests' one (scripts/pg-test-cluster.sh: fsync off, as
// there), started in DIR/pg and stopped at the end. Each import runs in a
// child process of its own (this program started again with --import).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogGenerator.h"

namespace fs = std::filesystem;

namespace {

using bench::ChildRun;
using bench::RunChild;

// The private server: started by the constructor, stopped by the destructor.
class CBenchServer {
 public:
  explicit CBenchServer(fs::path dir) : m_dir(std::move(dir)) { m_bStarted = Cluster("start"); }
  ~CBenchServer() {
    if (m_bStarted) Cluster("stop");
  }
  bool IsStarted() const { return m_bStarted; }

  // The URI of database strDb as the superuser, over the socket.
  std::string Uri(const std::string& strDb) const {
    std::string strHost;
    for (const char ch : m_dir.string())
      strHost += ch == '/' ? std::string("%2F") : std::string(1, ch);
    return "postgresql://postgres@" + strHost + "/" + strDb;
  }

  // Runs SQL through psql; the first line of its output.
  std::string Sql(const std::string& strDb, const std::string& strSql) const {
    const fs::path script = m_dir.parent_path() / "bench.sql";
    std::ofstream(script) << strSql;
    const std::string strCommand = "psql -X -q -A -t -v ON_ERROR_STOP=1 -h '" + m_dir.string() +
                                   "' -U postgres -d " + strDb + " -f '" + script.string() + "'";
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe) return "?";
    char szBuffer[256] = {};
    std::string strResult = std::fgets(szBuffer, sizeof szBuffer, pPipe) ? szBuffer : "";
    while (std::fgets(szBuffer, sizeof szBuffer, pPipe)) {
    }
    if (pclose(pPipe) != 0) strResult = "?";
    while (!strResult.empty() && strResult.back() == '\n') strResult.pop_back();
    return strResult;
  }

 private:
  bool Cluster(const char* pszCommand) const {
    const std::string strCommand =
        std::string("bash '" ZELBRUN_SOURCE_DIR "/scripts/pg-test-cluster.sh' ") + pszCommand +
        " '" + m_dir.string() + "'";
    return std::system(strCommand.c_str()) == 0;
  }

  fs::path m_dir;
  bool m_bStarted = false;
};

struct Scenario {
  const char* name;
  int rules;
  bool prefilled;  // the table already holds one row per rule
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return bench::RunImport(argv[2], argv[3]);

  fs::path workdir = fs::temp_directory_path() / "zelbrun-bench";
  int nRuns = 3;
  long long nEntries = 1000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--workdir") == 0) workdir = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) nRuns = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--entries") == 0) nEntries = std::atoll(argv[i + 1]);
  }
  fs::create_directories(workdir);
  const std::string strSelf = fs::canonical("/proc/self/exe").string();

  CBenchServer server(workdir / "pg");
  if (!server.IsStarted()) {
    std::fprintf(stderr, "cannot start the PostgreSQL server in %s\n", (workdir / "pg").c_str());
    return 1;
  }
  const std::string strTableScript = ZELBRUN_SOURCE_DIR "/res/hitbook-postgresql.sql";
  if (server.Sql("postgres", "CREATE DATABASE bench TEMPLATE template0 ENCODING 'UTF8'") == "?" ||
      server.Sql("bench", "\\i '" + strTableScript + "'") == "?") {
    std::fprintf(stderr, "cannot create the table\n");
    return 1;
  }

  const Scenario scenarios[] = {
      {"50 rules, fresh table", 50, false},
      {"50,000 rules, 50,000 rows", 50000, true},
  };
  std::printf("%-27s %9s %9s %9s %9s %8s %7s %10s %10s %11s\n", "scenario", "entries", "pg s",
              "sqlite s", "grep s", "pg/sqlite", "target", "pg RSS MB", "sq RSS MB", "Count sums");
  bool bAllMet = true;
  for (const Scenario& scenario : scenarios) {
    const LogShape shape{nEntries, scenario.rules};
    const fs::path log = bench::SyntheticLog(workdir, shape);
    const fs::path templateDb = bench::SqliteTemplate(workdir, scenario.rules, scenario.prefilled);
    if (log.empty() || templateDb.empty()) return 1;

    // The page cache warm, then the best of nRuns for each.
    const double dGrep = bench::BestGrepSeconds(log, nRuns, nEntries);
    if (dGrep < 0) return 1;

    const auto BestImport = [&](const std::function<bool()>& fnReset, const std::string& strTarget,
                                ChildRun& best) {
      best.seconds = 1e9;
      for (int i = 0; i < nRuns; ++i) {
        if (!fnReset()) return false;
        const ChildRun run = RunChild({strSelf, "--import", strTarget, log.string()});
        if (run.exitCode != 0) {
          std::fprintf(stderr, "import into %s failed with exit code %d\n", strTarget.c_str(),
                       run.exitCode);
          return false;
        }
        best.seconds = std::min(best.seconds, run.seconds);
        best.maxRssKb = std::max(best.maxRssKb, run.maxRssKb);
      }
      return true;
    };

    const fs::path database = workdir / "import.db";
    ChildRun sqlite;
    if (!BestImport(
            [&] {
              return fs::copy_file(templateDb, database, fs::copy_options::overwrite_existing);
            },
            database.string(), sqlite)) {
      return 1;
    }
    const std::string strFill =
        scenario.prefilled ? "INSERT INTO Hitbook SELECT 'Subject contains cheap ' || n, 1, "
                             "'01. Jan 2005 00:00:00 ' FROM generate_series(0, " +
                                 std::to_string(scenario.rules - 1) + ") n;"
                           : "";
    ChildRun pg;
    if (!BestImport(
            [&] {
              return server.Sql("bench",
                                "TRUNCATE Hitbook; " + strFill + " VACUUM ANALYZE Hitbook;") != "?";
            },
            server.Uri("bench"), pg)) {
      return 1;
    }

    const std::string strSums = server.Sql("bench", "SELECT sum(Count) FROM Hitbook;") + " / " +
                                bench::SqliteQuery(database, "SELECT sum(Count) FROM Hitbook");
    const double dRatio = pg.seconds / sqlite.seconds;
    bAllMet = bAllMet && dRatio <= 2.0 && pg.maxRssKb < 64 * 1024;
    std::printf("%-27s %9lld %9.3f %9.3f %9.3f %7.2fx %7s %10.1f %10.1f %11s\n", scenario.name,
                nEntries, pg.seconds, sqlite.seconds, dGrep, dRatio, "2.00x", pg.maxRssKb / 1024.0,
                sqlite.maxRssKb / 1024.0, strSums.c_str());
    std::fflush(stdout);
  }
  std::printf("(best of %d runs each, page cache warm; RSS is the largest of the runs)\n", nRuns);
  std::printf("targets (pg within 2x of SQLite, pg RSS below 64 MB): %s\n",
              bAllMet ? "met" : "NOT met");
  return 0;
}
