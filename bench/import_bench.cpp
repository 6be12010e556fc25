// Import benchmark: imports synthetic 100,000- and 1,000,000-entry logs into
// a fresh statistics database and prints, from the same run, the import
// time, the time of `grep -c -- '--- New match'` on the same file, their
// ratio, entries per second and the import's peak RSS.
//
//   import_bench [--workdir DIR] [--runs N]
//
// Each import runs in a child process of its own (this program started again
// with --import), so its peak RSS is the import's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "import/ImportState.h"

namespace fs = std::filesystem;

namespace {

class CQuietUi : public IImportUi {
 public:
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

int RunImport(const char* pszDatabase, const char* pszLog) {
  CQuietUi ui;
  CImportState state(ui, CCodePage(CCodePage::Kind::Utf8));
  state.SetDatabasePath(pszDatabase);
  try {
    state.OpenDatabase();
    state.ProcessLogfile(pszLog);
  } catch (const CDatabaseFailure& e) {
    std::fprintf(stderr, "%s\n%s\n", e.m_strMessage.c_str(), e.m_strReason.c_str());
    return 255;
  }
  state.CloseDatabase();
  return 0;
}

struct ChildRun {
  double seconds = 0;
  long maxRssKb = 0;
  int exitCode = -1;
  std::string output;  // the child's standard output
};

// Runs argv as a child process and reads its standard output through a pipe.
// The output must not go to /dev/null: GNU grep notices that and stops at the
// first match, which would time its start-up instead of the search.
ChildRun RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(127);
    close(fds[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  ChildRun run;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      run.output.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool RunSql(const fs::path& database, const std::string& strSql) {
  fs::path script = database.string() + ".sql";
  std::ofstream(script) << strSql;
  std::string strCommand = "sqlite3 '" + database.string() + "' < '" + script.string() + "'";
  bool bOk = std::system(strCommand.c_str()) == 0;
  fs::remove(script);
  return bOk;
}

std::string QueryText(const fs::path& database, const std::string& strSql) {
  std::string strCommand = "sqlite3 '" + database.string() + "' \"" + strSql + "\"";
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (!pPipe) return "?";
  char szBuffer[256] = {};
  std::string strResult = std::fgets(szBuffer, sizeof szBuffer, pPipe) ? szBuffer : "?";
  pclose(pPipe);
  while (!strResult.empty() && strResult.back() == '\n') strResult.pop_back();
  return strResult;
}

struct Scenario {
  const char* name;
  long long entries;
  int rules;
  bool prefilled;  // the table already holds one row per rule
  double target;   // import time at most this many times the grep time
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return RunImport(argv[2], argv[3]);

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
    fs::path log = workdir / ("log-" + std::to_string(shape.entries) + "-" +
                              std::to_string(shape.rules) + ".log");
    if (!fs::exists(log) && !WriteSyntheticLog(log.string(), shape)) {
      std::fprintf(stderr, "cannot write %s\n", log.c_str());
      return 1;
    }
    fs::path templateDb = workdir / ("template-" + std::to_string(scenario.rules) +
                                     (scenario.prefilled ? "-filled" : "-empty") + ".db");
    if (!fs::exists(templateDb)) {
      std::string strSql = "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text);\nBEGIN;\n";
      if (scenario.prefilled) {
        for (int nRule = 0; nRule < scenario.rules; ++nRule) {
          strSql += "INSERT INTO Hitbook VALUES ('" + GeneratedRuleText(nRule) +
                    "', 1, '01. Jan 2005 00:00:00 ');\n";
        }
      }
      strSql += "COMMIT;\n";
      if (!RunSql(templateDb, strSql)) {
        std::fprintf(stderr, "cannot create %s\n", templateDb.c_str());
        return 1;
      }
    }

    // Warm the page cache, then take the best of nRuns for both. grep's count
    // must be the number of entries, or it did not read the whole file.
    const std::vector<std::string> grepArgs = {"grep", "-c", "--", "--- New match", log.string()};
    RunChild(grepArgs);
    double dGrep = 1e9;
    for (int i = 0; i < nRuns; ++i) {
      ChildRun run = RunChild(grepArgs);
      if (std::atoll(run.output.c_str()) != scenario.entries) {
        std::fprintf(stderr, "grep counted %s entries, not %lld\n", run.output.c_str(),
                     scenario.entries);
        return 1;
      }
      dGrep = std::min(dGrep, run.seconds);
    }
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
    std::string strSum = QueryText(database, "SELECT sum(Count) FROM Hitbook");
    std::printf("%-27s %9lld %9.3f %9.3f %6.1fx %6.0fx %12.0f %9.1f %11s\n", scenario.name,
                scenario.entries, best.seconds, dGrep, best.seconds / dGrep, scenario.target,
                scenario.entries / best.seconds, best.maxRssKb / 1024.0, strSum.c_str());
    std::fflush(stdout);
  }
  std::printf("(best of %d runs each, page cache warm; RSS is the largest of the runs)\n", nRuns);
  return 0;
}
