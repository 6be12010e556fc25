// CHitbook: counts the hits of one import in the table
//   Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)
// inside one transaction on a CDaoDatabase that it does not own and that
// must outlive it.
//
// Promises:
// - The table ends exactly as if every hit had been looked up by its rule text
//   (as the engine compares texts) and then either inserted with Count 1 or
//   counted on the first matching row: Count + 1 (64-bit; an empty Count
//   becomes 1) and MRU = the hit's date text; Regel is never rewritten.
// - Nothing touches the database before the first hit. The first hit begins
//   the transaction; a missing table or column fails there.
// - Any CDaoException leaves the table as it was before the import: what was
//   counted is rolled back at once. The destructor rolls back whatever was not
//   committed and never throws. Exhausted memory throws std::bad_alloc.
// - Memory grows with the number of rules in the table and of new rules, not
//   with the number of hits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/CodePage.h"
#include "store/DaoDatabase.h"

// Replaces every double quote and then every single quote of strRule by the
// degree sign of codePage, stepping by characters (a quote byte that is the
// trail byte of a double-byte character stays).
void NormaliseRuleText(std::string& strRule, const CCodePage& codePage);

// The number that the last committed import stamped into the database (0
// when none did). It lives in the database header's user version, so the
// tables stay exactly as they were. May throw CDaoException.
std::int32_t LastCommitNumber(CDaoDatabase& db);

class CHitbook {
 public:
  // How the hits reach the table. Auto counts in memory: it loads the table
  // once at the first hit and writes the changed rows at Commit, where the
  // table is as plain as res/hitbook.sql makes it (a UTF-8 database; Regel
  // declared TEXT; nothing in the definition but column names and types; no
  // trigger or unique index on it). Otherwise, and with PerHit, each hit is
  // looked up and stored by its own statements, inside the same transaction.
  enum class Strategy { Auto, PerHit };

  CHitbook(CDaoDatabase& db, const CCodePage& codePage, Strategy strategy = Strategy::Auto);
  ~CHitbook();
  CHitbook(const CHitbook&) = delete;
  CHitbook& operator=(const CHitbook&) = delete;

  // Counts one hit of strRule, which holds the normalised text afterwards.
  // May throw CDaoException.
  void CountHit(std::string& strRule, const std::string& strDateText);
  // Stores everything counted inside the open transaction and stamps it with
  // a new commit number (LastCommitNumber plus one, never 0), without
  // committing. Returns that number, or 0 when nothing was counted. The
  // number lets a later run tell whether this transaction was committed. May
  // throw CDaoException.
  std::int32_t PrepareCommit();
  // Stores everything counted (unless PrepareCommit did) and commits; does
  // nothing when nothing was counted. Afterwards the next hit begins a new
  // transaction. May throw CDaoException.
  void Commit();
  // Drops everything counted since the last commit. Never throws.
  void RollBack() noexcept;

  // True when the running import counts in memory (known after its first hit).
  bool UsesCache() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
