// Hitbook benchmark: counts 1,000,000 hits through CHitbook into a fresh
// database and prints how long the first hit (transaction and table load),
// the other hits and the commit took, for a few table sizes. Then the rule
// table alone against std::unordered_map: 50,000 rules loaded, 1,000,000 hits
// counted at random, best of 5 runs.
//
//   hitbook_bench [--workdir DIR]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/RuleTable.h"
#include "store/sqlite/Hitbook.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Starts from a new file each time, so no counts carry over from the scenario before. The rule
// texts must match those built in main, or the hits would not meet the prepared rows. Returns
// false when the file cannot be opened or the script fails.
bool CreateDatabase(const std::string& strPath, int nRows) {
  fs::remove(strPath);
  sqlite3* pDb = nullptr;
  if (sqlite3_open(strPath.c_str(), &pDb) != SQLITE_OK) return false;
  // One transaction around the inserts; without it SQLite would commit each of up to 50,000 rows
  // on its own. With nRows 0 the transaction is empty and so is the table.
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

// What the cache keeps per rule, held the ordinary way.
struct SMapRow {
  std::int64_t nCount = 0;
  std::int64_t nRowId = 0;
  std::string strMru;
  bool bNew = false;
  bool bTouched = false;
};

// Starts at a huge value so that the first run's time replaces it through std::min.
struct STableTimes {
  double dLoad = 1e9;
  double dHits = 1e9;
};

// Loads the rules and counts nHits hits as CHitbook's cache does, through
// CRuleTable and through std::unordered_map; keeps each one's best times.
void CompareTables(const std::vector<std::string>& vecRules, int nHits, STableTimes& table,
                   STableTimes& map, std::int64_t& nCheck) {
  std::string strDate = "15 Dec 2026  10:00:00";
  {
    // Each table lives in a block of its own and the last time is taken before the block ends, so
    // freeing the table is not timed and the first is gone before the second is built.
    const Clock::time_point t0 = Clock::now();
    CRuleTable rows;
    for (std::size_t i = 0; i < vecRules.size(); ++i) {
      // The hash is computed once and handed to both Find and Add. The lookup before adding does
      // the work that try_emplace does for the map below: a repeated text gets no second row.
      const std::uint64_t nHash = CRuleTable::Hash(vecRules[i]);
      if (rows.Find(vecRules[i], nHash) == CRuleTable::npos) {
        rows.Add(vecRules[i], nHash, static_cast<std::int64_t>(i) + 1, 1, false);
      }
    }
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < nHits; ++i) {
      // Fixed stride instead of a random generator, so both tables see the same order. 7919 shares
      // no factor with 50,000, so 50,000 hits reach each rule once: i = 1 takes rule 7919, i = 7
      // takes 55433 % 50000 = 5433. The cast comes before the product, which would overflow an int
      // for large i. vecRules must not be empty.
      const std::string& strRule = vecRules[static_cast<std::size_t>(i) * 7919 % vecRules.size()];
      // Changes one character in place, so consecutive hits carry different texts of the same
      // length and the stored text has to be written again.
      strDate[19] = static_cast<char>('0' + i % 10);
      const std::uint64_t nHash = CRuleTable::Hash(strRule);
      std::size_t nIndex = rows.Find(strRule, nHash);
      if (nIndex == CRuleTable::npos) nIndex = rows.Add(strRule, nHash, 0, 0, true);
      CRuleTable::SRow& row = rows[nIndex];
      ++row.nCount;
      rows.SetMru(row, strDate);
      row.bTouched = true;
    }
    const Clock::time_point t2 = Clock::now();
    nCheck += rows[0].nCount;
    table.dLoad = std::min(table.dLoad, Seconds(t1 - t0));
    table.dHits = std::min(table.dHits, Seconds(t2 - t1));
  }
  {
    const Clock::time_point t0 = Clock::now();
    std::unordered_map<std::string, SMapRow> rows;
    for (std::size_t i = 0; i < vecRules.size(); ++i) {
      SMapRow row;
      row.nRowId = static_cast<std::int64_t>(i) + 1;
      row.nCount = 1;
      rows.try_emplace(vecRules[i], std::move(row));
    }
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < nHits; ++i) {
      const std::string& strRule = vecRules[static_cast<std::size_t>(i) * 7919 % vecRules.size()];
      strDate[19] = static_cast<char>('0' + i % 10);
      auto it = rows.find(strRule);
      // Fields in order: count, row id, MRU text, new, touched. The count starts at 0 because the
      // increment below adds this hit. The load has already entered each rule, so in this
      // benchmark the branch is not taken.
      if (it == rows.end()) it = rows.try_emplace(strRule, SMapRow{0, 0, {}, true, false}).first;
      SMapRow& row = it->second;
      ++row.nCount;
      row.strMru.assign(strDate);
      row.bTouched = true;
    }
    const Clock::time_point t2 = Clock::now();
    // Which element comes first is unspecified, but with 50,000 rules and 1,000,000 hits each
    // count ends at 1 + 20 = 21, so the sum does not depend on it.
    nCheck += rows.begin()->second.nCount;
    map.dLoad = std::min(map.dLoad, Seconds(t1 - t0));
    map.dHits = std::min(map.dHits, Seconds(t2 - t1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path workdir = fs::temp_directory_path() / "zelbrun-hitbook-bench";
  // Takes effect when --workdir and its directory are the sole arguments; any other command line
  // is ignored and the default directory is used.
  if (argc == 3 && std::strcmp(argv[1], "--workdir") == 0) workdir = argv[2];
  fs::create_directories(workdir);
  const std::string strPath = (workdir / "stats.db").string();

  // nRules is how many different rules the hits cycle through, nRows how many rows the table holds
  // beforehand.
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
    // hitbook is declared after db, so it is destroyed first, while the database object it was
    // given still exists. Both are gone before the next scenario deletes the file.
    CSqliteDatabase db;
    db.Open(strPath);
    CHitbook hitbook(db, CCodePage(CCodePage::Kind::Utf8), s.strategy);
    std::string strRule;
    std::string strDate = "15 Dec 2026  10:00:00";
    const Clock::time_point t0 = Clock::now();
    strRule = vecRules[0];
    hitbook.CountHit(strRule, strDate, 0);
    const Clock::time_point t1 = Clock::now();
    // Starts at 1 because the hit above was number 0, which makes nHits in total. The stride
    // shares no factor with 50 or 50,000, so the 1,000 hits of the last scenario name 1,000
    // different rules.
    for (int i = 1; i < s.nHits; ++i) {
      strRule = vecRules[static_cast<std::size_t>(i) * 7919 % vecRules.size()];
      strDate[19] = static_cast<char>('0' + i % 10);
      hitbook.CountHit(strRule, strDate, 0);
    }
    const Clock::time_point t2 = Clock::now();
    hitbook.Commit();
    const Clock::time_point t3 = Clock::now();
    // The rate covers the whole span from the first hit to the end of the commit, not just the
    // counting column.
    std::printf("%-28s %9d %9.3f %9.3f %9.3f %12.0f\n", s.pName, s.nHits, Seconds(t1 - t0),
                Seconds(t2 - t1), Seconds(t3 - t2), s.nHits / Seconds(t3 - t0));
  }

  constexpr int kTableRules = 50000;
  constexpr int kTableHits = 1000000;
  std::vector<std::string> vecRules;
  for (int i = 0; i < kTableRules; ++i) {
    vecRules.push_back("Rule number " + std::to_string(i) + " of the filter");
  }
  STableTimes table;
  STableTimes map;
  std::int64_t nCheck = 0;  // keeps the counting from being optimised away
  // The same two results go through all five runs, so load and count times are each the lowest
  // seen and may come from different runs.
  for (int nRun = 0; nRun < 5; ++nRun) CompareTables(vecRules, kTableHits, table, map, nCheck);
  std::printf("\n%-28s %9s %9s %9s %9s %12s\n", "50,000 rules in memory", "hits", "load s",
              "count s", "", "hits/s");
  // Unlike the scenarios above, the rate here leaves out the load and divides by the counting time
  // alone.
  std::printf("%-28s %9d %9.3f %9.3f %9s %12.0f\n", "CRuleTable", kTableHits, table.dLoad,
              table.dHits, "", kTableHits / table.dHits);
  std::printf("%-28s %9d %9.3f %9.3f %9s %12.0f\n", "std::unordered_map", kTableHits, map.dLoad,
              map.dHits, "", kTableHits / map.dHits);
  // Above 1 means CRuleTable counted faster: 0.30 s for the map against 0.10 s prints 3.0x.
  std::printf("(best of 5 runs; unordered_map / CRuleTable: %.1fx counting; check %lld)\n",
              map.dHits / table.dHits, static_cast<long long>(nCheck));
  return 0;
}
