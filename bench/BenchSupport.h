// Shared by the import benchmarks: one import in a child process of its own,
// so that its peak RSS is the import's alone, and a child run that reads the
// child's standard output.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "import/ImportState.h"

namespace bench {

namespace fs = std::filesystem;

class CQuietUi : public IImportUi {
 public:
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

inline int RunImport(const char* pszDatabase, const char* pszLog) {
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
inline ChildRun RunChild(const std::vector<std::string>& args) {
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

inline bool SqliteScript(const fs::path& database, const std::string& strSql) {
  fs::path script = database.string() + ".sql";
  std::ofstream(script) << strSql;
  std::string strCommand = "sqlite3 '" + database.string() + "' < '" + script.string() + "'";
  bool bOk = std::system(strCommand.c_str()) == 0;
  fs::remove(script);
  return bOk;
}

inline std::string SqliteQuery(const fs::path& database, const std::string& strSql) {
  std::string strCommand = "sqlite3 '" + database.string() + "' \"" + strSql + "\"";
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (!pPipe) return "?";
  char szBuffer[256] = {};
  std::string strResult = std::fgets(szBuffer, sizeof szBuffer, pPipe) ? szBuffer : "?";
  pclose(pPipe);
  while (!strResult.empty() && strResult.back() == '\n') strResult.pop_back();
  return strResult;
}

// The synthetic log of the given shape in workdir, written on first use;
// empty when it cannot be written.
inline fs::path SyntheticLog(const fs::path& workdir, const LogShape& shape) {
  fs::path log =
      workdir / ("log-" + std::to_string(shape.entries) + "-" + std::to_string(shape.rules) +
                 (shape.days > 0 ? "-" + std::to_string(shape.days) + "d" : "") + ".log");
  if (!fs::exists(log) && !WriteSyntheticLog(log.string(), shape)) {
    std::fprintf(stderr, "cannot write %s\n", log.c_str());
    return {};
  }
  return log;
}

// An SQLite database with the Hitbook table, empty or with one row per rule
// (Count 1), created on first use; empty when it cannot be created. strSchema
// creates the table (the shipped definition by default); strTag names that
// definition in the file's name.
inline fs::path SqliteTemplate(
    const fs::path& workdir, int nRules, bool bPrefilled,
    const std::string& strSchema = "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text);",
    const std::string& strTag = "") {
  fs::path templateDb = workdir / ("template-" + strTag + std::to_string(nRules) +
                                   (bPrefilled ? "-filled" : "-empty") + ".db");
  if (fs::exists(templateDb)) return templateDb;
  std::string strSql = strSchema + "\nBEGIN;\n";
  if (bPrefilled) {
    for (int nRule = 0; nRule < nRules; ++nRule) {
      strSql += "INSERT INTO Hitbook (Regel, Count, MRU) VALUES ('" + GeneratedRuleText(nRule) +
                "', 1, '01. Jan 2005 00:00:00 ');\n";
    }
  }
  strSql += "COMMIT;\n";
  if (!SqliteScript(templateDb, strSql)) {
    std::fprintf(stderr, "cannot create %s\n", templateDb.c_str());
    return {};
  }
  return templateDb;
}

// The best of nRuns timings of `grep -c -- '--- New match'` on the log, page
// cache warm; -1 when grep's count is not nEntries (it did not read the whole
// file).
inline double BestGrepSeconds(const fs::path& log, int nRuns, long long nEntries) {
  const std::vector<std::string> args = {"grep", "-c", "--", "--- New match", log.string()};
  RunChild(args);
  double dBest = 1e9;
  for (int i = 0; i < nRuns; ++i) {
    const ChildRun run = RunChild(args);
    if (std::atoll(run.output.c_str()) != nEntries) {
      std::fprintf(stderr, "grep counted %s entries, not %lld\n", run.output.c_str(), nEntries);
      return -1;
    }
    dBest = std::min(dBest, run.seconds);
  }
  return dBest;
}

}  // namespace bench
