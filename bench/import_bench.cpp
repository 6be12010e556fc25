// Import benchmark: imports synthetic 100,000- and 1,000,000-entry logs into
// a fresh statistics database and prints, from the same run, the import
// time, the time of `grep -c -- '--- New match'` on the same file, their
// ratio, entries per second and the import's peak RSS.
//
//   import_bench [--workdir DIR] [--runs N]
//
// Each import runs in a child process of its own (this program started again
// with --import), so its peak RSS is the import's alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LogGenerator.h"

namespace fs = std::filesystem;

namespace {

using bench::ChildRun;
using bench::RunChild;

struct Scenario {
  const char* name;
  long long entries;
  int rules;
  bool prefilled;  // the table already holds one row per rule
  double target;   // import time at most this many times the grep time
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return bench::RunImport(argv[2], argv[3]);

  fs::path workdir = fs::temp_directory_path() / "zelbrun-bench";
  int nRuns = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--workdir") == 0) workdir = argv[i + 1];
    if (std::strcmp(argv[i], "--runs") == 0) nRuns = std::atoi(argv[i + 1]);
  }
  fs::create_directories(workdir);
  const std::string strSelf = fs::canonical("/proc/self/exe").string();

  const Scenario scenarios[] = {
      {"50 rules, fresh table", 100000, 50, false, 5},
      {"50 rules, fresh table", 1000000, 50, false, 5},
      {"50,000 rules, 50,000 rows", 100000, 50000, true, 10},
      {"50,000 rules, 50,000 rows", 1000000, 50000, true, 10},
  };
  std::printf("%-27s %9s %9s %9s %7s %7s %12s %9s %11s\n", "scenario", "entries", "import s",
              "grep s", "ratio", "target", "entries/s", "RSS MB", "Count sum");
  for (const Scenario& scenario : scenarios) {
    LogShape shape{scenario.entries, scenario.rules};
    const fs::path log = bench::SyntheticLog(workdir, shape);
    const fs::path templateDb = bench::SqliteTemplate(workdir, scenario.rules, scenario.prefilled);
    if (log.empty() || templateDb.empty()) return 1;

    // Warm the page cache, then take the best of nRuns for both.
    const double dGrep = bench::BestGrepSeconds(log, nRuns, scenario.entries);
    if (dGrep < 0) return 1;
    fs::path database = workdir / "import.db";
    ChildRun best;
    best.seconds = 1e9;
    for (int i = 0; i < nRuns; ++i) {
      fs::copy_file(templateDb, database, fs::copy_options::overwrite_existing);
      ChildRun run = RunChild({strSelf, "--import", database.string(), log.string()});
      if (run.exitCode != 0) {
        std::fprintf(stderr, "import failed with exit code %d\n", run.exitCode);
        return 1;
      }
      if (run.seconds < best.seconds) best.seconds = run.seconds;
      if (run.maxRssKb > best.maxRssKb) best.maxRssKb = run.maxRssKb;
    }
    std::string strSum = bench::SqliteQuery(database, "SELECT sum(Count) FROM Hitbook");
    std::printf("%-27s %9lld %9.3f %9.3f %6.1fx %6.0fx %12.0f %9.1f %11s\n", scenario.name,
                scenario.entries, best.seconds, dGrep, best.seconds / dGrep, scenario.target,
                scenario.entries / best.seconds, best.maxRssKb / 1024.0, strSum.c_str());
    std::fflush(stdout);
  }
  std::printf("(best of %d runs each, page cache warm; RSS is the largest of the runs)\n", nRuns);
  return 0;
}
