// CHitbook: counts the hits of one import in the table
//   Hitbook (Regel, Count, MRU)
// inside one transaction on a CSqliteDatabase that it does not own and that
// must outlive it. The columns are found by name; their order, declared
// types, collations, defaults, constraints, other columns, keys, indexes and
// WITHOUT ROWID are the user's choice.
//
// Promises:
// - The table ends exactly as if every hit had been looked up by its own
//   statement, SELECT ... FROM Hitbook WHERE Regel = ? with the rule text
//   bound, and then either inserted with Count 1 or counted on the first row
//   that the engine delivered: Count + 1 (64-bit; an empty Count becomes 1)
//   and MRU = the hit's date text; Regel is never rewritten. Which texts are
//   equal is the engine's decision for Regel (its affinity and collation,
//   also in a UTF-16 database), and the values stored are those that the
//   statements would have stored.
// - Hits are counted in memory and written at the commit, whatever the
//   table's definition. Only where something acts on each single write (a
//   trigger, a CHECK or ON CONFLICT clause, a generated column, a unique
//   key or the lookup's order involving Count or MRU, enforced foreign keys)
//   is each hit stored by its own statements; a lookup that would scan the
//   whole table (by rowid, primary key or an index of its own order) then
//   goes to an indexed temp copy of (key, Regel) instead.
// - Nothing touches the database before the first hit. The first hit begins
//   the transaction; a missing table or column fails there. Temp objects of
//   the import live in the connection's temp database and are gone after it.
// - Any CSqliteException leaves the table as it was before the import: what was
//   counted is rolled back at once. The destructor rolls back whatever was not
//   committed and never throws. Exhausted memory throws std::bad_alloc.
// - Where the database has a table HitbookDay (Regel, Day, Hits) with the
//   key (Regel, Day) (res/hitbook-day.sql), the commit adds there, in the
//   same transaction, the import's hits per day (YYYY-MM-DD), each under the
//   Regel text of the Hitbook row that took it: the row found, or the row
//   inserted. An existing (Regel, Day) gets its Hits added, stopping at the
//   largest 64-bit integer. Whether the table exists is asked once, when
//   the transaction begins; without it nothing else differs.
// - Memory grows with the number of rules in the table and of new rules (with
//   the history, also of the rules and days that the import counts), not
//   with the number of hits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/CodePage.h"
#include "store/sqlite/SqliteDatabase.h"

// The number that the last committed import stamped into the database (0
// when none did). It lives in the database header's user version, so the
// tables stay exactly as they were. May throw CSqliteException.
std::int32_t LastCommitNumber(CSqliteDatabase& db);

class CHitbook {
 public:
  // How the hits reach the table. Auto counts in memory and writes at
  // Commit (as plain a table as res/hitbook.sql makes it is loaded whole and
  // found by bytes; any other has its rows found at the commit by one pass in
  // the table's order, with every question of equality beyond equal bytes
  // left to the engine), except where something acts on each write.
  // PerHit looks up and stores every hit by its own statements, inside the
  // same transaction: the reference that Auto must equal.
  enum class Strategy { Auto, PerHit };

  CHitbook(CSqliteDatabase& db, const CCodePage& codePage, Strategy strategy = Strategy::Auto);
  ~CHitbook();
  CHitbook(const CHitbook&) = delete;
  CHitbook& operator=(const CHitbook&) = delete;

  // Counts one hit of strRule, which holds the normalised text afterwards,
  // dated strDateText on day nDay (see IHitCounter::CountHit). May throw
  // CSqliteException.
  void CountHit(std::string& strRule, const std::string& strDateText, std::int32_t nDay);
  // Counts nHits hits (1 or more) at once: exactly as that many CountHit
  // calls with the same arguments. May throw CSqliteException.
  void CountHits(std::string& strRule, std::int64_t nHits, const std::string& strDateText,
                 std::int32_t nDay);
  // How the running import's hits may be taken together (see
  // IHitCounter::Grouping): by rule where the table is counted in memory by
  // the bytes of its rule texts (and by day where HitbookDay is kept), else
  // one at a time. None before the first hit.
  enum class EGrouping { None, ByDay, ByRule };
  EGrouping Grouping() const;
  // fnKnown(Grouping(), nRows) is called once it is known, within the hit
  // that begins a transaction, before the table's rows are loaded; nRows:
  // how many rows the table holds, roughly, where they are loaded (else 0).
  // null: none.
  void NoteGrouping(std::function<void(EGrouping, std::uint64_t)> fnKnown);
  // Stores everything counted inside the open transaction and stamps it with
  // a new commit number (LastCommitNumber plus one, never 0), without
  // committing. Returns that number, or 0 when nothing was counted. The
  // number lets a later run tell whether this transaction was committed. May
  // throw CSqliteException.
  std::int32_t PrepareCommit();
  // Stores everything counted (unless PrepareCommit did) and commits; does
  // nothing when nothing was counted. Afterwards the next hit begins a new
  // transaction. May throw CSqliteException.
  void Commit();
  // Drops everything counted since the last commit. Never throws.
  void RollBack() noexcept;

  // True when the running import counts in memory (known after its first hit).
  bool UsesCache() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
