// PostgreSQL import benchmark: imports the 1,000,000-entry logs (50 rules
// into a fresh table; 50,000 rules into a table that holds one row per rule)
// into a private PostgreSQL server over its Unix socket, and prints beside
// it, from the same run, the SQLite import of the same log and
// `grep -c -- '--- New match'` on the same file, with the peak RSS of both
// imports and the sums of Count, which must agree. Under the 50,000-rule row
// it prints PostgreSQL's floor there: the one UPDATE of every row with nothing
// else, timed through psql less an empty psql run, and the ratio that the
// SQLite import plus that floor would give. A second table sets, for
// each engine, the import of a log spread over 60 days without the per-day
// history beside the import with it (HitbookDay made by the shipped scripts):
// the history should cost at most 1.3 times the import without it. Beside
// each it prints the floor: the bare cost of writing the same HitbookDay rows
// with nothing else (SQLite: one transaction of 100-row INSERTs of the rows in
// key order into the empty table, timed inside a child; PostgreSQL: one COPY
// of them from a server-side file, timed through psql less an empty psql
// run), and the ratio that the import without the history plus that floor
// would give.
//
//   pg_import_bench [--workdir DIR] [--runs N] [--entries N]
//
// The server is the tests' one (scripts/pg-test-cluster.sh: fsync off, as
// there), started in DIR/pg and stopped at the end. Each import runs in a
// child process of its own (this program started again with --import).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogGenerator.h"
#include "store/sqlite/SqliteDatabase.h"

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
  const fs::path& Dir() const { return m_dir; }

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

const Scenario kScenarios[] = {
    {"50 rules, fresh table", 50, false},
    {"50,000 rules, 50,000 rows", 50000, true},
};

std::string FileText(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The floor on SQLite (child process): the HitbookDay rows of strSource
// written into the empty HitbookDay of strTarget in key order, 100 rows per
// plain INSERT, in one transaction; prints the seconds of the writing alone.
int WriteDaysAlone(const char* pszSource, const char* pszTarget) {
  struct SRow {
    std::string strRegel;
    std::string strDay;
    std::int64_t nHits;
  };
  std::vector<SRow> vecRows;
  try {
    {
      CSqliteDatabase source;
      source.OpenReadOnly(pszSource);
      CSqliteStatement select(source,
                              "SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day");
      while (select.Step()) {
        vecRows.push_back(
            {std::string(select.GetText(0)), std::string(select.GetText(1)), select.GetInt64(2)});
      }
    }
    CSqliteDatabase target;
    target.Open(pszTarget);
    const auto start = std::chrono::steady_clock::now();
    target.Execute("BEGIN");
    constexpr std::size_t nBatch = 100;
    std::string strSql = "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES (?, ?, ?)";
    for (std::size_t k = 1; k < nBatch; ++k) strSql += ", (?, ?, ?)";
    CSqliteStatement insertBatch(target, strSql);
    CSqliteStatement insertOne(target,
                               "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES (?, ?, ?)");
    auto bind = [](CSqliteStatement& statement, int nFirst, const SRow& row) {
      statement.BindTextInPlace(nFirst, row.strRegel);
      statement.BindTextInPlace(nFirst + 1, row.strDay);
      statement.BindInt64(nFirst + 2, row.nHits);
    };
    std::size_t nAt = 0;
    for (; nAt + nBatch <= vecRows.size(); nAt += nBatch) {
      for (std::size_t k = 0; k < nBatch; ++k) {
        bind(insertBatch, static_cast<int>(3 * k + 1), vecRows[nAt + k]);
      }
      insertBatch.Step();
      insertBatch.Reset();
    }
    for (; nAt < vecRows.size(); ++nAt) {
      bind(insertOne, 1, vecRows[nAt]);
      insertOne.Step();
      insertOne.Reset();
    }
    target.Execute("COMMIT");
    std::printf("%.6f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  } catch (const CSqliteException& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

// The seconds of strSql on database bench through psql; negative when it
// fails.
double SqlSeconds(const CBenchServer& server, const std::string& strSql) {
  const auto start = std::chrono::steady_clock::now();
  if (server.Sql("bench", strSql) == "?") return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floor on PostgreSQL: the HitbookDay rows left by the last import
// written again into the emptied table by one COPY from a server-side file,
// best of nRuns; the time of an empty psql run is taken off. The table holds
// the rows again afterwards. Negative when a step fails.
double PgWriteDaysAlone(const CBenchServer& server, int nRuns) {
  const std::string strFile = (server.Dir() / "days.copy").string();
  if (server.Sql("bench",
                 "COPY (SELECT Regel, Day, Hits FROM HitbookDay ORDER BY Regel, Day) "
                 "TO '" +
                     strFile + "';") == "?") {
    return -1;
  }
  auto Seconds = [&](const std::string& strSql) { return SqlSeconds(server, strSql); };
  double dEmpty = 1e9;
  double dCopy = 1e9;
  for (int i = 0; i < nRuns; ++i) {
    if (Seconds("TRUNCATE HitbookDay;") < 0) return -1;
    dEmpty = std::min(dEmpty, Seconds("BEGIN; SELECT 1; COMMIT;"));
    const double d = Seconds("BEGIN; COPY HitbookDay FROM '" + strFile + "'; COMMIT;");
    if (d < 0) return -1;
    dCopy = std::min(dCopy, d);
  }
  return std::max(0.0, dCopy - dEmpty);
}

// Each engine without the history and with it, on logs spread over 60 days:
// round by round one import of each, so that a machine busy for a while
// slows all of them alike; the best round of each counts.
bool CompareHistory(const CBenchServer& server, const std::string& strSelf, const fs::path& workdir,
                    long long nEntries, int nRuns) {
  const std::string strPgDay = ZELBRUN_SOURCE_DIR "/res/hitbook-day-postgresql.sql";
  const std::string strSqliteDay = FileText(ZELBRUN_SOURCE_DIR "/res/hitbook-day.sql");
  const std::string strHitbook = FileText(ZELBRUN_SOURCE_DIR "/res/hitbook.sql");
  if (strSqliteDay.empty() || strHitbook.empty()) {
    std::fprintf(stderr, "cannot read the table scripts\n");
    return false;
  }
  std::printf("\n%-27s %9s %9s %9s %7s %9s %9s %7s %9s %9s\n", "per-day history, 60 days",
              "entries", "sqlite s", "+day s", "ratio", "pg s", "+day s", "ratio", "day rows",
              "Hits sums");
  bool bMet = true;
  for (const Scenario& scenario : kScenarios) {
    const fs::path log = bench::SyntheticLog(workdir, LogShape{nEntries, scenario.rules, 60});
    const fs::path templates[2] = {
        bench::SqliteTemplate(workdir, scenario.rules, scenario.prefilled, strHitbook, "shipped-"),
        bench::SqliteTemplate(workdir, scenario.rules, scenario.prefilled,
                              strHitbook + "\n" + strSqliteDay, "day-")};
    if (log.empty() || templates[0].empty() || templates[1].empty()) return false;
    if (bench::BestGrepSeconds(log, 1, nEntries) < 0) return false;
    const std::string strFill =
        scenario.prefilled ? "INSERT INTO Hitbook SELECT 'Subject contains cheap ' || n, 1, "
                             "'01. Jan 2005 00:00:00 ' FROM generate_series(0, " +
                                 std::to_string(scenario.rules - 1) + ") n;"
                           : "";
    const fs::path database = workdir / "import.db";
    double dBest[4] = {1e9, 1e9, 1e9, 1e9};  // sqlite, sqlite + day, pg, pg + day
    for (int nRound = 0; nRound < nRuns; ++nRound) {
      for (int k = 0; k < 4; ++k) {
        const bool bDay = k % 2 == 1;
        std::string strTarget = database.string();
        if (k < 2) {
          fs::copy_file(templates[k], database, fs::copy_options::overwrite_existing);
        } else {
          strTarget = server.Uri("bench");
          const std::string strReset =
              "DROP TABLE IF EXISTS HitbookDay; TRUNCATE Hitbook; " + strFill + "\n" +
              (bDay ? "\\i '" + strPgDay + "'\n" : std::string()) + "VACUUM ANALYZE Hitbook;";
          if (server.Sql("bench", strReset) == "?") {
            std::fprintf(stderr, "cannot reset the tables\n");
            return false;
          }
        }
        const ChildRun run = RunChild({strSelf, "--import", strTarget, log.string()});
        if (run.exitCode != 0) {
          std::fprintf(stderr, "import into %s failed with exit code %d\n", strTarget.c_str(),
                       run.exitCode);
          return false;
        }
        dBest[k] = std::min(dBest[k], run.seconds);
      }
    }
    // The last round left the history in both: its rows and sums of Hits.
    const std::string strRows = bench::SqliteQuery(database, "SELECT count(*) FROM HitbookDay");
    const std::string strSums = server.Sql("bench", "SELECT sum(Hits) FROM HitbookDay;") + " / " +
                                bench::SqliteQuery(database, "SELECT sum(Hits) FROM HitbookDay");
    // The floors: the same rows written with nothing else.
    double dSqliteFloor = 1e9;
    const fs::path empty = workdir / "floor.db";
    for (int nRound = 0; nRound < nRuns; ++nRound) {
      fs::copy_file(templates[1], empty, fs::copy_options::overwrite_existing);
      const ChildRun run = RunChild({strSelf, "--write-days", database.string(), empty.string()});
      if (run.exitCode != 0) {
        std::fprintf(stderr, "writing the rows alone failed\n");
        return false;
      }
      dSqliteFloor = std::min(dSqliteFloor, std::atof(run.output.c_str()));
    }
    const double dPgFloor = PgWriteDaysAlone(server, nRuns);
    if (dPgFloor < 0) {
      std::fprintf(stderr, "writing the rows alone failed on PostgreSQL\n");
      return false;
    }
    const double dSqlite = dBest[1] / dBest[0];
    const double dPg = dBest[3] / dBest[2];
    bMet = bMet && dSqlite <= 1.3 && dPg <= 1.3;
    std::printf("%-27s %9lld %9.3f %9.3f %6.2fx %9.3f %9.3f %6.2fx %9s %9s\n", scenario.name,
                nEntries, dBest[0], dBest[1], dSqlite, dBest[2], dBest[3], dPg, strRows.c_str(),
                strSums.c_str());
    std::printf("%-27s %9s %9s %9.3f %6.2fx %9s %9.3f %6.2fx\n", "  floor: the rows alone", "", "+",
                dSqliteFloor, (dBest[0] + dSqliteFloor) / dBest[0], "+", dPgFloor,
                (dBest[2] + dPgFloor) / dBest[2]);
    std::fflush(stdout);
  }
  std::printf("(best of %d rounds; target: with the history at most 1.3x without it): %s\n", nRuns,
              bMet ? "met" : "NOT met");
  std::printf(
      "(floor: the same HitbookDay rows written with nothing else, best of %d; its ratio\n"
      " is the import without the history plus the floor, over the import without it)\n",
      nRuns);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return bench::RunImport(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--write-days") == 0)
    return WriteDaysAlone(argv[2], argv[3]);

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

  std::printf("%-27s %9s %9s %9s %9s %8s %7s %10s %10s %11s\n", "scenario", "entries", "pg s",
              "sqlite s", "grep s", "pg/sqlite", "target", "pg RSS MB", "sq RSS MB", "Count sums");
  bool bAllMet = true;
  double dPrefilledRatio = 0;
  for (const Scenario& scenario : kScenarios) {
    const LogShape shape{nEntries, scenario.rules};
    const fs::path log = bench::SyntheticLog(workdir, shape);
    const fs::path templateDb = bench::SqliteTemplate(workdir, scenario.rules, scenario.prefilled);
    if (log.empty() || templateDb.empty()) return 1;

    // The page cache warm, then the best of nRuns for each, the two in turn
    // run by run, so that a machine busy for a while slows both alike.
    const double dGrep = bench::BestGrepSeconds(log, nRuns, nEntries);
    if (dGrep < 0) return 1;

    const fs::path database = workdir / "import.db";
    const std::string strFill =
        scenario.prefilled ? "INSERT INTO Hitbook SELECT 'Subject contains cheap ' || n, 1, "
                             "'01. Jan 2005 00:00:00 ' FROM generate_series(0, " +
                                 std::to_string(scenario.rules - 1) + ") n;"
                           : "";
    struct SEngine {
      std::function<bool()> fnReset;
      std::string strTarget;
      ChildRun best;
    };
    SEngine engines[2] = {
        {[&] { return fs::copy_file(templateDb, database, fs::copy_options::overwrite_existing); },
         database.string(),
         {}},
        {[&] {
           return server.Sql("bench",
                             "TRUNCATE Hitbook; " + strFill + " VACUUM ANALYZE Hitbook;") != "?";
         },
         server.Uri("bench"),
         {}},
    };
    for (SEngine& engine : engines) engine.best.seconds = 1e9;
    for (int i = 0; i < nRuns; ++i) {
      for (SEngine& engine : engines) {
        if (!engine.fnReset()) return 1;
        const ChildRun run = RunChild({strSelf, "--import", engine.strTarget, log.string()});
        if (run.exitCode != 0) {
          std::fprintf(stderr, "import into %s failed with exit code %d\n",
                       engine.strTarget.c_str(), run.exitCode);
          return 1;
        }
        engine.best.seconds = std::min(engine.best.seconds, run.seconds);
        engine.best.maxRssKb = std::max(engine.best.maxRssKb, run.maxRssKb);
      }
    }
    const ChildRun& sqlite = engines[0].best;
    const ChildRun& pg = engines[1].best;

    const std::string strSums = server.Sql("bench", "SELECT sum(Count) FROM Hitbook;") + " / " +
                                bench::SqliteQuery(database, "SELECT sum(Count) FROM Hitbook");
    const double dRatio = pg.seconds / sqlite.seconds;
    if (scenario.prefilled) dPrefilledRatio = dRatio;
    bAllMet = bAllMet && dRatio <= 2.0 && pg.maxRssKb < 64 * 1024;
    std::printf("%-27s %9lld %9.3f %9.3f %9.3f %7.2fx %7s %10.1f %10.1f %11s\n", scenario.name,
                nEntries, pg.seconds, sqlite.seconds, dGrep, dRatio, "2.00x", pg.maxRssKb / 1024.0,
                sqlite.maxRssKb / 1024.0, strSums.c_str());
    if (scenario.prefilled) {
      // The floor: the one UPDATE that gives every row its new Count and MRU,
      // with nothing else, on the table as the import finds it; the time of
      // an empty psql run is taken off.
      double dEmpty = 1e9;
      double dUpdate = 1e9;
      for (int i = 0; i < nRuns; ++i) {
        if (!engines[1].fnReset()) return 1;
        dEmpty = std::min(dEmpty, SqlSeconds(server, "BEGIN; SELECT 1; COMMIT;"));
        const double d = SqlSeconds(server,
                                    "BEGIN; UPDATE Hitbook SET Count = Count + 20, "
                                    "MRU = '24. Jan 2005 03:48:29 '; COMMIT;");
        if (d < 0) return 1;
        dUpdate = std::min(dUpdate, d);
      }
      const double dFloor = std::max(0.0, dUpdate - dEmpty);
      std::printf("%-27s %9s %9.3f %9s %9s %7.2fx  (the SQLite import plus the floor)\n",
                  "  floor: one UPDATE alone", "", dFloor, "", "",
                  (sqlite.seconds + dFloor) / sqlite.seconds);
    }
    std::fflush(stdout);
  }
  std::printf(
      "(best of %d runs each, taken in turn, page cache warm; RSS is the largest of the runs)\n",
      nRuns);
  std::printf("targets (pg within 2x of SQLite, pg RSS below 64 MB): %s\n",
              bAllMet ? "met" : "NOT met");
  std::printf("pg/sqlite with 50,000 rules prefilled, target 1.5x: %.2fx\n", dPrefilledRatio);
  std::fflush(stdout);
  return CompareHistory(server, strSelf, workdir, nEntries, nRuns) ? 0 : 1;
}
