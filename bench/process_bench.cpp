// Whole-process benchmark of the unattended run: runs the program zelbrun
// itself ("zelbrun /start", no display, a settings file of its own) and
// prints each figure beside its reference, medians of several runs taken in
// alternation with the reference, so that a machine busy for a while slows
// both alike:
// - an empty log, against a C program that opens the same SQLite file;
// - 1,000,000 entries with 50 rules into a fresh table, and with 50,000
//   rules into a prefilled table without index, against
//   `grep -c -- '--- New match'` on the same file;
// - the peak RSS of a log whose last line is 200 MB without a line end.
// Then a breakdown of the start: the bare process, zelbrun --version, and
// the steps of the run measured inside this process.
//
//   process_bench [--zelbrun PATH] [--workdir DIR] [--runs N] [--long-line-mb N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "import/ImportState.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

namespace fs = std::filesystem;

namespace {

struct SRun {
  double dSeconds = -1;
  long nMaxRssKb = 0;
  int nExitCode = -1;
};

// Runs argv with exactly the environment given, standard output into a pipe
// that is read (grep must not see /dev/null), standard error kept.
SRun RunProcess(const std::vector<std::string>& vecArgs, const std::vector<std::string>& vecEnv) {
  std::vector<char*> argv, envp;
  for (const std::string& str : vecArgs) argv.push_back(const_cast<char*>(str.c_str()));
  for (const std::string& str : vecEnv) envp.push_back(const_cast<char*>(str.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(127);
    close(fds[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  int nStatus = 0;
  rusage usage{};
  wait4(pid, &nStatus, 0, &usage);
  SRun run;
  run.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.nMaxRssKb = usage.ru_maxrss;
  run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return run;
}

double Median(std::vector<double> vec) {
  if (vec.empty()) return -1;
  std::sort(vec.begin(), vec.end());
  const std::size_t n = vec.size();
  return n % 2 == 1 ? vec[n / 2] : (vec[n / 2 - 1] + vec[n / 2]) / 2;
}

struct SContext {
  std::string strZelbrun;
  fs::path workdir;
  int nRuns = 7;
  std::vector<std::string> vecEnv;  // of every child: no display, a settings folder of its own
  fs::path settingsFile;
};

// A fresh settings file: the log and the database, no mark.
void WriteSettings(const SContext& ctx, const fs::path& log, const fs::path& database) {
  fs::create_directories(ctx.settingsFile.parent_path());
  std::ofstream(ctx.settingsFile, std::ios::trunc)
      << "[Settings]\nSievraLogPath=" << log.string() << "\nDatabasePath=" << database.string()
      << "\n";
}

// One row: nRuns pairs of (prepare, zelbrun /start) and reference, in
// alternating order; medians of each. prepare runs before each zelbrun run,
// untimed. Checks each run's exit code and, through check, what it counted.
struct SRow {
  double dZelbrun = -1, dReference = -1;
  long nRssKb = 0;  // the largest peak RSS of the zelbrun runs
  bool bOk = true;
};

SRow MeasureRow(const SContext& ctx, const std::function<void()>& prepare,
                const std::vector<std::string>& vecReference, const std::function<bool()>& check) {
  SRow row;
  std::vector<double> vecZelbrun, vecReference2;
  auto runZelbrun = [&] {
    prepare();
    const SRun run = RunProcess({ctx.strZelbrun, "/start"}, ctx.vecEnv);
    if (run.nExitCode != 124 || !check()) {
      std::fprintf(stderr, "zelbrun /start: exit code %d or a wrong count\n", run.nExitCode);
      row.bOk = false;
    }
    vecZelbrun.push_back(run.dSeconds);
    row.nRssKb = std::max(row.nRssKb, run.nMaxRssKb);
  };
  auto runReference = [&] {
    const SRun run = RunProcess(vecReference, ctx.vecEnv);
    vecReference2.push_back(run.dSeconds);
  };
  runReference();  // warm the page cache and the programs
  prepare();
  RunProcess({ctx.strZelbrun, "/start"}, ctx.vecEnv);
  vecReference2.clear();
  for (int i = 0; i < ctx.nRuns; ++i) {
    if (i % 2 == 0) {
      runZelbrun();
      runReference();
    } else {
      runReference();
      runZelbrun();
    }
  }
  row.dZelbrun = Median(vecZelbrun);
  row.dReference = Median(vecReference2);
  return row;
}

void PrintRow(const char* pszName, const char* pszReference, const SRow& row, double dTarget,
              double dRssTargetMb) {
  const double dRatio = row.dZelbrun / row.dReference;
  const double dRssMb = static_cast<double>(row.nRssKb) / 1024;
  const std::string strRssTarget =
      dRssTargetMb <= 0 ? "-" : std::to_string(static_cast<int>(dRssTargetMb));
  std::printf("%-50s %9.4f  %-24s %9.4f %6.2fx %5.1fx %-4s %7.1f %6s %s\n", pszName, row.dZelbrun,
              pszReference, row.dReference, dRatio, dTarget, dRatio <= dTarget ? "met" : "NOT",
              dRssMb, strRssTarget.c_str(),
              dRssTargetMb <= 0 ? "" : (dRssMb <= dRssTargetMb ? "met" : "NOT"));
  if (!row.bOk) std::printf("  (a run failed or counted wrong: see standard error)\n");
}

bool SqliteSumIs(const fs::path& database, long long nExpected) {
  return bench::SqliteQuery(database, "SELECT sum(Count) FROM Hitbook") ==
         std::to_string(nExpected);
}

// The log of the memory row: one entry, then a last line of nMegabytes MB
// without a line end (no marker in it, so it is passed over).
fs::path LongLineLog(const fs::path& workdir, int nMegabytes) {
  const fs::path log = workdir / ("long-line-" + std::to_string(nMegabytes) + "mb.log");
  if (fs::exists(log)) return log;
  std::ofstream file(log, std::ios::binary);
  file << "01 Jan  105 10:00:00 --- New match for message 1\n"
       << "   Rule valid: [[Spam-Rules][Subject contains cheap 1]]\n";
  std::string strBlock(1 << 20, 'x');
  for (std::size_t i = 0; i < strBlock.size(); i += 64) strBlock[i] = ' ';
  for (int i = 0; i < nMegabytes; ++i)
    file.write(strBlock.data(), static_cast<long>(strBlock.size()));
  if (!file.good()) return {};
  return log;
}

template <typename F>
double MedianSeconds(int nRuns, F step) {
  std::vector<double> vec;
  for (int i = 0; i < nRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    vec.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return Median(vec);
}

// The steps of the run on an empty log, inside this process (warm: the
// libraries are loaded, the files cached).
void PrintSteps(const SContext& ctx, const fs::path& emptyLog, const fs::path& database) {
  WriteSettings(ctx, emptyLog, database);
  setenv("XDG_CONFIG_HOME", (ctx.workdir / "config").c_str(), 1);
  const int nRuns = 21;
  CEnvironment environment;
  const double dEnvironment =
      MedianSeconds(nRuns, [&] { environment = CEnvironment::FromProcess(); });
  CCodePage codePage(CCodePage::Kind::Utf8);
  const double dCodePage = MedianSeconds(nRuns, [&] { codePage = CCodePage::FromEnvironment(); });
  bench::CQuietUi ui;
  std::vector<double> vecSettings, vecOpen, vecImport, vecClose;
  for (int i = 0; i < nRuns; ++i) {
    CImportState state(ui, codePage);
    auto start = std::chrono::steady_clock::now();
    auto lap = [&start](std::vector<double>& vec) {
      const auto now = std::chrono::steady_clock::now();
      vec.push_back(std::chrono::duration<double>(now - start).count());
      start = now;
    };
    CSettingsStore settings(SettingsLocation(environment, "zelbrun"));
    state.LoadSettings(settings, environment);
    lap(vecSettings);
    state.OpenDatabase();
    lap(vecOpen);
    state.ImportConfiguredLog();
    lap(vecImport);
    state.CloseDatabase();
    lap(vecClose);
  }
  std::printf("  %-52s %9.5f\n", "environment snapshot", dEnvironment);
  std::printf("  %-52s %9.5f\n", "code page of the locale", dCodePage);
  std::printf("  %-52s %9.5f\n", "settings: locate, lock, read", Median(vecSettings));
  std::printf("  %-52s %9.5f\n", "SQLite open (file, schema, the table's shape)", Median(vecOpen));
  std::printf("  %-52s %9.5f\n", "import of the empty log (open, lock, read)", Median(vecImport));
  std::printf("  %-52s %9.5f\n", "database close", Median(vecClose));
}

}  // namespace

int main(int argc, char** argv) {
  SContext ctx;
  ctx.strZelbrun = ZELBRUN_PROGRAM;
  std::string strProbe = ZELBRUN_OPEN_SQLITE;
  ctx.workdir = "/tmp/zelbrun-bench";
  int nLongLineMb = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string strOption = argv[i];
    if (strOption == "--zelbrun") {
      ctx.strZelbrun = argv[i + 1];
    } else if (strOption == "--workdir") {
      ctx.workdir = argv[i + 1];
    } else if (strOption == "--runs") {
      ctx.nRuns = std::max(1, std::atoi(argv[i + 1]));
    } else if (strOption == "--long-line-mb") {
      nLongLineMb = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  fs::create_directories(ctx.workdir);
  ctx.settingsFile = ctx.workdir / "config" / "Zelbrun" / "zelbrun.conf";
  // No display of any kind, a settings folder of its own, the C locale.
  ctx.vecEnv = {"PATH=/usr/bin:/bin", "HOME=" + ctx.workdir.string(),
                "XDG_CONFIG_HOME=" + (ctx.workdir / "config").string(), "LC_ALL=C.UTF-8"};
  const std::string strGrep = "/usr/bin/grep";
  const fs::path database = ctx.workdir / "process.db";

  std::printf("zelbrun: %s\nmedians of %d runs, each beside its reference in turn\n\n",
              ctx.strZelbrun.c_str(), ctx.nRuns);
  std::printf("%-50s %9s  %-24s %9s %7s %6s %-4s %7s %6s\n", "row", "zelbrun s", "reference",
              "ref s", "ratio", "target", "", "RSS MB", "target");

  // An empty log: the start of the whole process.
  const fs::path emptyLog = ctx.workdir / "empty.log";
  std::ofstream(emptyLog, std::ios::trunc).close();
  const fs::path emptyTemplate = bench::SqliteTemplate(ctx.workdir, 50, false);
  if (emptyTemplate.empty()) return 1;
  fs::copy_file(emptyTemplate, database, fs::copy_options::overwrite_existing);
  WriteSettings(ctx, emptyLog, database);
  const SRow start = MeasureRow(
      ctx, [] {}, {strProbe, database.string()},
      [&] { return bench::SqliteQuery(database, "SELECT count(*) FROM Hitbook") == "0"; });
  PrintRow("/start, empty log", "C program: SQLite open", start, 2.0, 8);

  struct SImportRow {
    const char* pszName;
    int nRules;
    bool bPrefilled;
    double dTarget;
  };
  const SImportRow importRows[] = {
      {"/start, 1,000,000 entries, 50 rules, fresh", 50, false, 1.0},
      {"/start, 1,000,000 entries, 50,000 rules, filled", 50000, true, 2.0},
  };
  for (const SImportRow& r : importRows) {
    const long long nEntries = 1000000;
    const fs::path log = bench::SyntheticLog(ctx.workdir, LogShape{nEntries, r.nRules});
    const fs::path templateDb = bench::SqliteTemplate(ctx.workdir, r.nRules, r.bPrefilled);
    if (log.empty() || templateDb.empty()) return 1;
    const long long nSum = nEntries + (r.bPrefilled ? r.nRules : 0);
    const SRow row = MeasureRow(
        ctx,
        [&] {
          fs::copy_file(templateDb, database, fs::copy_options::overwrite_existing);
          WriteSettings(ctx, log, database);
        },
        {strGrep, "-c", "--", "--- New match", log.string()},
        [&] { return SqliteSumIs(database, nSum); });
    PrintRow(r.pszName, "grep -c '--- New match'", row, r.dTarget, 0);
  }

  // Memory: a last line of 200 MB without a line end.
  const fs::path longLog = LongLineLog(ctx.workdir, nLongLineMb);
  if (longLog.empty()) return 1;
  long nLongRssKb = 0;
  bool bLongOk = true;
  for (int i = 0; i < std::min(ctx.nRuns, 3); ++i) {
    fs::copy_file(emptyTemplate, database, fs::copy_options::overwrite_existing);
    WriteSettings(ctx, longLog, database);
    const SRun run = RunProcess({ctx.strZelbrun, "/start"}, ctx.vecEnv);
    bLongOk = bLongOk && run.nExitCode == 124 && SqliteSumIs(database, 1);
    nLongRssKb = std::max(nLongRssKb, run.nMaxRssKb);
  }
  std::printf(
      "%-50s %9s  %-24s %9s %7s %6s %-4s %7.1f %6d %s\n",
      ("/start, a last line of " + std::to_string(nLongLineMb) + " MB, no line end").c_str(), "-",
      "-", "-", "", "", "", static_cast<double>(nLongRssKb) / 1024, 64,
      nLongRssKb <= 64 * 1024 ? "met" : "NOT");
  if (!bLongOk) std::printf("  (a run failed or counted wrong: see standard error)\n");

  // Where the start's time goes.
  std::printf("\nstart-up breakdown (medians, seconds)\n");
  fs::copy_file(emptyTemplate, database, fs::copy_options::overwrite_existing);
  WriteSettings(ctx, emptyLog, database);
  struct SProcess {
    const char* pszName;
    std::vector<std::string> vecArgs;
  };
  const SProcess processes[] = {
      {"process: a C program that exits at once", {strProbe}},
      {"process: the C program opening the SQLite file", {strProbe, database.string()}},
      {"process: zelbrun --version (load, no settings)", {ctx.strZelbrun, "--version"}},
      {"process: zelbrun /start, empty log", {ctx.strZelbrun, "/start"}},
  };
  // Round by round, one run of each.
  constexpr std::size_t nProcesses = sizeof processes / sizeof processes[0];
  std::vector<double> vecTimes[nProcesses];
  for (int i = 0; i < std::max(ctx.nRuns, 15); ++i) {
    for (std::size_t n = 0; n < nProcesses; ++n) {
      vecTimes[n].push_back(RunProcess(processes[n].vecArgs, ctx.vecEnv).dSeconds);
    }
  }
  for (std::size_t n = 0; n < nProcesses; ++n) {
    std::printf("  %-52s %9.5f\n", processes[n].pszName, Median(vecTimes[n]));
  }
  std::printf("in this process, warm:\n");
  PrintSteps(ctx, emptyLog, database);
  return 0;
}
