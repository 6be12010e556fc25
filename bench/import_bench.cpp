// Import benchmark: imports synthetic 100,000- and 1,000,000-entry logs into
// a fresh statistics database and prints, from the same run, the import
// time, the time of `grep -c -- '--- New match'` on the same file, their
// ratio, entries per second and the import's peak RSS. A second table sets
// tables that users define otherwise than the shipped script beside the
// shipped one, on the same 1,000,000-entry logs: each should import within
// 1.3 times the shipped table's time (a table with a trigger is counted row
// by row and is shown for reference on 100,000 entries).
//
//   import_bench [--workdir DIR] [--runs N] [--no-variants]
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

// A definition of the Hitbook table.
struct Variant {
  const char* name;
  const char* tag;  // part of the template's file name
  const char* sql;
};

const Variant kVariants[] = {
    {"shipped (res/hitbook.sql)", "plain-",
     "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);"},
    {"[Count] in brackets", "bracket-",
     "CREATE TABLE Hitbook (Regel TEXT, [Count] INTEGER, MRU TEXT);"},
    {"VARCHAR(255), LONG", "varchar-",
     "CREATE TABLE Hitbook (Regel VARCHAR(255), Count LONG, MRU VARCHAR(255));"},
    {"NOT NULL DEFAULT 0", "notnull-",
     "CREATE TABLE Hitbook (Regel TEXT NOT NULL, Count INTEGER NOT NULL DEFAULT 0, MRU TEXT);"},
    {"COLLATE NOCASE", "nocase-",
     "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT);"},
    {"extra columns", "extra-",
     "CREATE TABLE Hitbook (Id INTEGER PRIMARY KEY, Regel TEXT, Count INTEGER, MRU TEXT, Note "
     "TEXT DEFAULT '');"},
    {"UNIQUE key on Regel", "unique-",
     "CREATE TABLE Hitbook (Regel TEXT UNIQUE, Count INTEGER, MRU TEXT);"},
    {"WITHOUT ROWID", "norowid-",
     "CREATE TABLE Hitbook (Regel TEXT PRIMARY KEY, Count INTEGER, MRU TEXT) WITHOUT ROWID;"},
    {"UTF-16 database", "utf16-",
     "PRAGMA encoding = 'UTF-16le'; CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT);"},
};

const Variant kTriggerVariant = {
    "trigger (row by row)", "trigger-",
    "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); CREATE TRIGGER Seen AFTER "
    "UPDATE ON Hitbook BEGIN SELECT 1; END;"};

// The best of nRuns imports of log into a copy of templateDb; seconds < 0
// when an import failed.
ChildRun BestImport(const std::string& strSelf, const fs::path& workdir, const fs::path& log,
                    const fs::path& templateDb, int nRuns) {
  fs::path database = workdir / "import.db";
  ChildRun best;
  best.seconds = 1e9;
  for (int i = 0; i < nRuns; ++i) {
    fs::copy_file(templateDb, database, fs::copy_options::overwrite_existing);
    ChildRun run = RunChild({strSelf, "--import", database.string(), log.string()});
    if (run.exitCode != 0) {
      std::fprintf(stderr, "import failed with exit code %d\n", run.exitCode);
      best.seconds = -1;
      return best;
    }
    if (run.seconds < best.seconds) best.seconds = run.seconds;
    if (run.maxRssKb > best.maxRssKb) best.maxRssKb = run.maxRssKb;
  }
  best.output = bench::SqliteQuery(database, "SELECT sum(Count) FROM Hitbook");
  return best;
}

// Each variant beside the shipped table, per shape of log and table.
int CompareVariants(const std::string& strSelf, const fs::path& workdir, int nRuns) {
  struct Shape {
    const char* name;
    long long entries;
    int rules;
    bool prefilled;
  };
  const Shape shapes[] = {
      {"50 rules, fresh table", 1000000, 50, false},
      {"50,000 rules, 50,000 rows", 1000000, 50000, true},
  };
  std::printf("\n%-27s %-27s %9s %9s %9s %11s\n", "scenario", "table", "entries", "import s",
              "x shipped", "Count sum");
  constexpr std::size_t nVariants = sizeof kVariants / sizeof kVariants[0];
  for (const Shape& shape : shapes) {
    const fs::path log = bench::SyntheticLog(workdir, LogShape{shape.entries, shape.rules});
    if (log.empty() || bench::BestGrepSeconds(log, 1, shape.entries) < 0) return 1;
    fs::path templates[nVariants];
    for (std::size_t v = 0; v < nVariants; ++v) {
      templates[v] = bench::SqliteTemplate(workdir, shape.rules, shape.prefilled, kVariants[v].sql,
                                           kVariants[v].tag);
      if (templates[v].empty()) return 1;
    }
    // Round by round, one import of each table, so that a machine busy for a
    // while slows all of them alike; the best round of each counts.
    ChildRun best[nVariants];
    for (int nRound = 0; nRound < nRuns; ++nRound) {
      for (std::size_t v = 0; v < nVariants; ++v) {
        const ChildRun run = BestImport(strSelf, workdir, log, templates[v], 1);
        if (run.seconds < 0) return 1;
        if (nRound == 0 || run.seconds < best[v].seconds) best[v] = run;
      }
    }
    for (std::size_t v = 0; v < nVariants; ++v) {
      std::printf("%-27s %-27s %9lld %9.3f %8.2fx %11s\n", shape.name, kVariants[v].name,
                  shape.entries, best[v].seconds, best[v].seconds / best[0].seconds,
                  best[v].output.c_str());
    }
    std::fflush(stdout);
  }
  // Row by row: each hit is its own statements, so a smaller log.
  const Shape shape = {"50,000 rules, 50,000 rows", 100000, 50000, true};
  const fs::path log = bench::SyntheticLog(workdir, LogShape{shape.entries, shape.rules});
  double dPlain = 0;
  for (const Variant* pVariant : {&kVariants[0], &kTriggerVariant}) {
    const fs::path templateDb =
        bench::SqliteTemplate(workdir, shape.rules, shape.prefilled, pVariant->sql, pVariant->tag);
    if (log.empty() || templateDb.empty()) return 1;
    const ChildRun best = BestImport(strSelf, workdir, log, templateDb, nRuns);
    if (best.seconds < 0) return 1;
    if (dPlain == 0) dPlain = best.seconds;
    std::printf("%-27s %-27s %9lld %9.3f %8.2fx %11s\n", shape.name, pVariant->name, shape.entries,
                best.seconds, best.seconds / dPlain, best.output.c_str());
    std::fflush(stdout);
  }
  std::printf(
      "(best of %d runs each, page cache warm; x shipped: against the first row of its "
      "scenario)\n",
      nRuns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return bench::RunImport(argv[2], argv[3]);

  fs::path workdir = fs::temp_directory_path() / "zelbrun-bench";
  int nRuns = 3;
  bool bVariants = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-variants") == 0) bVariants = false;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--workdir") == 0) workdir = argv[++i];
    if (std::strcmp(argv[i], "--runs") == 0) nRuns = std::atoi(argv[++i]);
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
  return bVariants ? CompareVariants(strSelf, workdir, nRuns) : 0;
}
