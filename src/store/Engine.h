// The seam between Zelbrun and a database engine: what every engine offers
// (an import's hit counter, the fate of an import's commit, the table read
// for a report) and the one failure type that leaves store/. Each engine
// lives in a folder of its own below store/ and implements these interfaces;
// store/Engines.h picks the engine that a DatabasePath names.
//
// Promises:
// - Every engine failure throws CStoreFailure with the engine's own reason,
//   in which a URI's password never appears. Exhausted memory throws
//   std::bad_alloc. Destructors never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CodePage.h"

// The statistics database failed; m_strReason is the engine's own text.
class CStoreFailure : public std::runtime_error {
 public:
  explicit CStoreFailure(std::string strReason);
  std::string m_strReason;
};

// Counts the hits of one import inside one transaction.
class IHitCounter {
 public:
  virtual ~IHitCounter() = default;
  // Counts one hit of strRule, which holds the normalised text afterwards
  // (quotes become the code page's degree sign), dated strDateText (MRU's
  // text) on day nDay (the whole days of the entry's date that counts, as
  // CDateTimeValue keeps it: 0 is 30 December 1899). The first hit begins
  // the transaction. Where the database has the table HitbookDay, the commit
  // adds the hits there per day, to the Regel of the Hitbook row that took
  // them.
  virtual void CountHit(std::string& strRule, const std::string& strDateText,
                        std::int32_t nDay) = 0;
  // Counts nHits hits (1 or more) of strRule at once: exactly as that many
  // CountHit calls with the same arguments.
  virtual void CountHits(std::string& strRule, std::int64_t nHits, const std::string& strDateText,
                         std::int32_t nDay) = 0;

  // How the hits of this import may be taken together, known once the first
  // hit began the transaction (None before it). With ByDay and ByRule each
  // hit finds its row by the bytes of its normalised rule text and nothing
  // acts on a single write, so the table depends only on each row's hits in
  // order and on the order of the rows' first hits; with ByRule the database
  // keeps no hits per day, so their days do not matter either.
  enum class EGrouping { None, ByDay, ByRule };
  virtual EGrouping Grouping() const = 0;
  // fnKnown(Grouping(), nRows) is called once the grouping is known, within
  // the first hit, before the engine reads the table's rows into memory
  // (PostgreSQL: before it asks the server for them); nRows is how many rows
  // it reads there, roughly, each counted as the time it takes against a
  // SQLite row (0: it reads none or does not know). null: none.
  using FGroupingKnown = std::function<void(EGrouping, std::uint64_t nRows)>;
  virtual void NoteGrouping(FGroupingKnown fnKnown) = 0;
  // Stores everything counted inside the open transaction and stamps it with
  // its commit number, without committing. Returns that number, or 0 when
  // nothing was counted.
  virtual std::uint64_t PrepareCommit() = 0;
  // Stores everything counted (unless PrepareCommit did) and commits; does
  // nothing when nothing was counted.
  virtual void Commit() = 0;
  // Drops everything counted since the last commit.
  virtual void RollBack() noexcept = 0;
};

// The reason of a read-only read of an SQLite file beside the journal of a
// killed import, which only a writer can roll back.
inline constexpr const char* kJournalLeftReason =
    "it has a journal left by an interrupted import; the next import "
    "(zelbrun /start) repairs it";

// One open database of one engine.
class IEngine {
 public:
  virtual ~IEngine() = default;
  // strProfile names the settings profile whose mark goes with the commit;
  // empty when there is none.
  virtual std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage,
                                                   const std::string& strProfile) = 0;
  // Whether the import of strProfile that PrepareCommit numbered nNumber was
  // committed.
  virtual bool IsCommitted(const std::string& strProfile, std::uint64_t nNumber) = 0;
};

// One row of Hitbook as a report reads it (see RuleCounts.h).
struct SRuleCount {
  std::string rule;
  std::optional<std::int64_t> count;
  std::optional<std::string> mru;
};

// What a report asks of the per-day history HitbookDay and what it gets
// (see RuleHistory.h).
struct SDayRange {
  std::string first;  // YYYY-MM-DD, inclusive
  std::string last;   // YYYY-MM-DD, inclusive
};

struct SHistoryQuery {
  std::vector<SDayRange> sums;
  std::optional<SDayRange> days;
  bool dayTotals = true;  // false: only the dailyRules within days
  std::vector<std::string> dailyRules;
};

struct SRuleHits {
  std::string rule;
  std::vector<std::int64_t> hits;  // one per range of SHistoryQuery::sums
};

struct SDayHits {
  std::string day;
  std::int64_t hits = 0;
};

struct SRuleHistory {
  std::vector<SRuleHits> rules;
  std::vector<SDayHits> days;
  std::vector<std::vector<SDayHits>> dailyRules;
};
