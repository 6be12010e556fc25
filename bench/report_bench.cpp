// Report benchmark: a table of 50,000 rules (realistic names and MRU texts,
// a tenth of them stale), reported in every format (prometheus without
// --stale, which it refuses); prints the best of 5
// runs of the whole report (read, order, write) and of its parts. Then the
// same table with a year of per-day history (HitbookDay): the 500 most hit
// rules on every day, every other rule on one day of seven (about 2.8
// million rows), reported in every format, also with --since and
// --went-quiet; the target is below one second for each.
//
//   report_bench [--workdir DIR] [--database PATH-OR-URI]
// With --database it reports that database instead of making one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "report/CsvReport.h"
#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "report/PrometheusReport.h"
#include "report/ReportModel.h"
#include "report/ReportRun.h"
#include "report/TextReport.h"
#include "store/RuleCounts.h"
#include "store/sqlite/SqliteDatabase.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double BestOf5(const std::function<void()>& fn) {
  double dBest = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    fn();
    dBest = std::min(dBest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return dBest;
}

void MakeDatabase(const std::string& strPath, int nRules) {
  fs::remove(strPath);
  { std::ofstream create(strPath); }
  CSqliteDatabase db;
  db.Open(strPath);
  db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  db.Execute("BEGIN");
  CSqliteStatement insert(db, "INSERT INTO Hitbook VALUES (?1, ?2, ?3)");
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < nRules; ++i) {
    char szRule[96];
    std::snprintf(szRule, sizeof szRule, "Spam-Rules: subject contains \xC2\xB0offer %d\xC2\xB0",
                  i);
    char szMru[48];
    std::snprintf(szMru, sizeof szMru, "%02d. %s %d %02d:%02d:%02d ", 1 + i % 28, kMonths[i % 12],
                  i % 10 == 0 ? 2019 : 2026, i % 24, i % 60, (i * 7) % 60);
    insert.Reset();
    insert.BindText(1, szRule);
    insert.BindInt64(2, (i * 7919) % 100000);
    insert.BindText(3, szMru);
    insert.Step();
  }
  db.Execute("COMMIT");
}

// A year of history up to 2026-12-15 for the rules of strPath's Hitbook
// (made by MakeDatabase). Returns the number of rows.
long long AddYearOfHistory(const std::string& strPath, int nRules) {
  CSqliteDatabase db;
  db.Open(strPath);
  db.Execute("DROP TABLE IF EXISTS HitbookDay");
  db.Execute(
      "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL, "
      "PRIMARY KEY (Regel, Day)) WITHOUT ROWID");
  std::vector<std::string> vecDays;
  CDateTimeValue last;
  last.SetFromFields(2026, 12, 15, 0, 0, 0);
  for (int d = 364; d >= 0; --d) {
    vecDays.push_back(IsoDay(CDateTimeValue(last.GetDays() - d, CDateTimeValue::EStatus::Valid)));
  }
  db.Execute("BEGIN");
  CSqliteStatement insert(db, "INSERT INTO HitbookDay VALUES (?1, ?2, ?3)");
  long long nRows = 0;
  for (int i = 0; i < nRules; ++i) {
    char szRule[96];
    std::snprintf(szRule, sizeof szRule, "Spam-Rules: subject contains \xC2\xB0offer %d\xC2\xB0",
                  i);
    for (std::size_t d = 0; d < vecDays.size(); ++d) {
      // A tenth of the weekly rules stop a week before the end (they went
      // quiet).
      if (i >= 500 && ((d + static_cast<std::size_t>(i)) % 7 != 0 ||
                       (i % 10 == 1 && d + 7 >= vecDays.size()))) {
        continue;
      }
      insert.Reset();
      insert.BindText(1, szRule);
      insert.BindText(2, vecDays[d]);
      insert.BindInt64(3, 1 + (i * 31 + static_cast<int>(d)) % 97);
      insert.Step();
      ++nRows;
    }
  }
  db.Execute("COMMIT");
  return nRows;
}

// Runs args as a child process with its output to /dev/null; its wall time
// in seconds, or a negative time when it fails.
double RunChild(const std::vector<std::string>& vecArgs) {
  std::vector<char*> vecArgv;
  for (const std::string& strArg : vecArgs) vecArgv.push_back(const_cast<char*>(strArg.c_str()));
  vecArgv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(vecArgv[0], vecArgv.data());
    _exit(127);
  }
  int nStatus = 0;
  if (pid < 0 || waitpid(pid, &nStatus, 0) != pid) return -1;
  const double d = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? d : -1;
}

// Each format run as its own process (zelbrun-report -o FILE), the formats
// in turn, nRounds rounds; prints each format's median beside the text
// format's and their ratio.
void PrintWholeProcess(const std::string& strDatabase, const std::string& strWorkDir,
                       const char* pszTitle) {
  constexpr int kRounds = 7;
  const std::vector<const char*> vecFormats = {"text", "csv", "json", "html", "prometheus"};
  std::vector<std::vector<double>> vecTimes(vecFormats.size());
  std::vector<std::uintmax_t> vecSizes(vecFormats.size());
  const std::string strOut = (fs::path(strWorkDir) / "report-out").string();
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    for (std::size_t i = 0; i < vecFormats.size(); ++i) {
      const double d = RunChild({ZELBRUN_REPORT_EXE, "--database", strDatabase, "--format",
                                 vecFormats[i], "--as-of", "2026-12-15", "-o", strOut});
      if (d < 0) std::printf("--format %s failed\n", vecFormats[i]);
      vecTimes[i].push_back(d);
      vecSizes[i] = fs::file_size(strOut);
    }
  }
  auto Median = [](std::vector<double> vec) {
    std::sort(vec.begin(), vec.end());
    return vec[vec.size() / 2];
  };
  const double dText = Median(vecTimes[0]);
  std::printf("\n%-28s %10s %8s %8s %12s\n", pszTitle, "seconds", "x text", "target", "output MB");
  for (std::size_t i = 0; i < vecFormats.size(); ++i) {
    const double d = Median(vecTimes[i]);
    std::printf("%-28s %10.4f %7.2fx %8s %12.2f\n",
                (std::string("--format ") + vecFormats[i]).c_str(), d, d / dText,
                i == 0 ? "" : "1.3x", static_cast<double>(vecSizes[i]) / 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string strWorkDir = (fs::temp_directory_path() / "zelbrun-bench").string();
  std::string strDatabase;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--workdir") == 0) strWorkDir = argv[i + 1];
    if (std::strcmp(argv[i], "--database") == 0) strDatabase = argv[i + 1];
  }
  if (strDatabase.empty()) {
    fs::create_directories(strWorkDir);
    strDatabase = (fs::path(strWorkDir) / "report-50000.mdb").string();
    MakeDatabase(strDatabase, 50000);
  }

  const std::vector<SRuleCount> vecRows = ReadRuleCounts(strDatabase);
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  const SReport report = BuildReport(vecRows, settings);
  SReportSettings staleSettings = settings;
  staleSettings.nStaleDays = 90;
  const SReport staleReport = BuildReport(vecRows, staleSettings);
  // The page lists every rule and the stale ones (90 days unless told).
  const SReport& htmlReport = staleReport;

  std::printf("%zu rules in %s\n\n", vecRows.size(), strDatabase.c_str());
  std::printf("%-28s %10s\n", "part (best of 5)", "seconds");
  std::printf("%-28s %10.4f\n", "read (one SELECT)", BestOf5([&] { ReadRuleCounts(strDatabase); }));
  std::printf("%-28s %10.4f\n", "order, shares, dates",
              BestOf5([&] { BuildReport(vecRows, staleSettings); }));
  std::printf("%-28s %10.4f\n", "write text", BestOf5([&] { TextReport(report, {}); }));
  std::printf("%-28s %10.4f\n", "write csv", BestOf5([&] { CsvReport(report); }));
  std::printf("%-28s %10.4f\n", "write json", BestOf5([&] { JsonReport(report); }));
  std::printf("%-28s %10.4f\n", "write html", BestOf5([&] {
                HtmlReport(htmlReport, {"db", "now"});
              }));
  std::printf("%-28s %10.4f\n", "write prometheus", BestOf5([&] { PrometheusReport(report); }));
  std::printf("%-28s %10.4f\n", "write text --stale 90",
              BestOf5([&] { TextReport(staleReport, {}); }));

  std::printf("\n%-28s %10s %12s\n", "whole run (best of 5)", "seconds", "output MB");
  const CEnvironment environment;
  for (const char* pszFormat : {"text", "csv", "json", "html", "prometheus"}) {
    for (const bool bStale : {false, true}) {
      if (bStale && std::strcmp(pszFormat, "prometheus") == 0) continue;  // every rule only
      std::vector<std::string> vecArgs = {"--database", strDatabase, "--format",
                                          pszFormat,    "--as-of",   "2026-12-15"};
      if (bStale) {
        vecArgs.push_back("--stale");
        vecArgs.push_back("90");
      }
      std::size_t nOut = 0;
      const double d = BestOf5([&] {
        std::ostringstream out;
        std::ostringstream err;
        RunReport(vecArgs, {environment, {2026, 12, 15, 9, 30, 0}, std::nullopt, out, err});
        nOut = out.str().size();
      });
      std::printf("%-28s %10.4f %12.2f\n",
                  (std::string("--format ") + pszFormat + (bStale ? " --stale 90" : "")).c_str(), d,
                  static_cast<double>(nOut) / 1e6);
    }
  }
  PrintWholeProcess(strDatabase, strWorkDir, "process (median of 7)");

  // A year of history.
  const std::string strYear = (fs::path(strWorkDir) / "report-50000-year.mdb").string();
  // Made once: a file left by an earlier run is reported again.
  long long nHistoryRows = -1;
  if (!fs::exists(strYear)) {
    MakeDatabase(strYear, 50000);
    nHistoryRows = AddYearOfHistory(strYear, 50000);
  }
  if (nHistoryRows >= 0) {
    std::printf("\n50000 rules with a year of history (%lld rows of HitbookDay) in %s\n\n",
                nHistoryRows, strYear.c_str());
  } else {
    std::printf("\n50000 rules with a year of history in %s (made by an earlier run)\n\n",
                strYear.c_str());
  }
  std::printf("%-44s %10s %12s %8s\n", "whole run with history (best of 5)", "seconds", "output MB",
              "target");
  for (const char* pszFormat : {"text", "csv", "json", "html"}) {
    for (const std::vector<std::string>& vecExtra : std::vector<std::vector<std::string>>{
             {}, {"--since", "2026-06-01"}, {"--went-quiet", "7"}}) {
      std::vector<std::string> vecArgs = {"--database", strYear,   "--format",
                                          pszFormat,    "--as-of", "2026-12-15"};
      vecArgs.insert(vecArgs.end(), vecExtra.begin(), vecExtra.end());
      std::size_t nOut = 0;
      int nExit = 0;
      const double d = BestOf5([&] {
        std::ostringstream out;
        std::ostringstream err;
        nExit = RunReport(vecArgs, {environment, {2026, 12, 15, 9, 30, 0}, std::nullopt, out, err});
        nOut = out.str().size();
      });
      std::string strName = std::string("--format ") + pszFormat;
      for (const std::string& strExtra : vecExtra) strName += " " + strExtra;
      std::printf("%-44s %10.4f %12.2f %8s%s\n", strName.c_str(), d,
                  static_cast<double>(nOut) / 1e6, "< 1 s", nExit == 0 ? "" : "  FAILED");
    }
  }
  PrintWholeProcess(strYear, strWorkDir, "process, history (med. 7)");
  return 0;
}
