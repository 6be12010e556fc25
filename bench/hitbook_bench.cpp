// Hitbook benchmark: counts 1,000,000 hits through CHitbook into a fresh
// database and prints how long the first hit (transaction and table load),
// the other hits and the commit took, for a few table sizes.
//
//   hitbook_bench [--workdir DIR]
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/Hitbook.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool CreateDatabase(const std::string& strPath, int nRows) {
  fs::remove(strPath);
  sqlite3* pDb = nullptr;
  if (sqlite3_open(strPath.c_str(), &pDb) != SQLITE_OK) return false;
  std::string strSql = "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT); BEGIN;";
  for (int i = 0; i < nRows; ++i) {
    strSql += "INSERT INTO Hitbook VALUES ('Rule number " + std::to_string(i) +
              " of the filter', 1, '01 Jan 2005  00:00:00');";
  }
  strSql += "COMMIT;";
  const bool bOk = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(pDb);
  return bOk;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path workdir = fs::temp_directory_path() / "zelbrun-hitbook-bench";
  if (argc == 3 && std::strcmp(argv[1], "--workdir") == 0) workdir = argv[2];
  fs::create_directories(workdir);
  const std::string strPath = (workdir / "stats.db").string();

  struct Scenario {
    const char* pName;
    int nRules;
    int nRows;
    CHitbook::Strategy strategy;
    int nHits;
  };
  const Scenario scenarios[] = {
      {"50 rules, empty table", 50, 0, CHitbook::Strategy::Auto, 1000000},
      {"50,000 rules, 50,000 rows", 50000, 50000, CHitbook::Strategy::Auto, 1000000},
      {"50,000 rules, empty table", 50000, 0, CHitbook::Strategy::Auto, 1000000},
      {"50 rules, hit by hit", 50, 0, CHitbook::Strategy::PerHit, 100000},
      {"50,000 rows, hit by hit", 50000, 50000, CHitbook::Strategy::PerHit, 1000},
  };
  std::printf("%-28s %9s %9s %9s %9s %12s\n", "scenario", "hits", "first s", "count s", "commit s",
              "hits/s");
  for (const Scenario& s : scenarios) {
    if (!CreateDatabase(strPath, s.nRows)) {
      std::fprintf(stderr, "cannot create %s\n", strPath.c_str());
      return 1;
    }
    std::vector<std::string> vecRules;
    for (int i = 0; i < s.nRules; ++i) {
      vecRules.push_back("Rule number " + std::to_string(i) + " of the filter");
    }
    CDaoDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), s.strategy);
    std::string strRule;
    std::string strDate = "15 Dec 2026  10:00:00";
    const Clock::time_point t0 = Clock::now();
    strRule = vecRules[0];
    hitbook.CountHit(strRule, strDate);
    const Clock::time_point t1 = Clock::now();
    for (int i = 1; i < s.nHits; ++i) {
      strRule = vecRules[static_cast<std::size_t>(i) * 7919 % vecRules.size()];
      strDate[19] = static_cast<char>('0' + i % 10);
      hitbook.CountHit(strRule, strDate);
    }
    const Clock::time_point t2 = Clock::now();
    hitbook.Commit();
    const Clock::time_point t3 = Clock::now();
    std::printf("%-28s %9d %9.3f %9.3f %9.3f %12.0f\n", s.pName, s.nHits, Seconds(t1 - t0),
                Seconds(t2 - t1), Seconds(t3 - t2), s.nHits / Seconds(t3 - t0));
  }
  return 0;
}
