// ReadRuleCounts: every row of the table Hitbook, read once and for reading
// only, from either engine, for reports.
//
// Promises:
// - Nothing is written and nothing is created. An SQLite file is opened
//   read-only and read by one SELECT; a PostgreSQL server is read by one
//   statement in a read-only transaction. The database is closed before the
//   call returns, so no lock outlives it, and an import running meanwhile
//   waits for no more than that one read (on PostgreSQL not even that).
// - Rule texts come back as the engine holds them: SQLite's bytes unchanged
//   (they need not be valid UTF-8), PostgreSQL's in UTF-8. An empty Regel
//   reads as an empty text.
// - A Count that is empty or not a whole number reads as no count (nullopt);
//   a whole number stored as a real counts as that number. An empty MRU reads
//   as no text (nullopt).
// - Any engine failure (no file, not a database, no table or column, no
//   server, a wrong password) throws CStoreFailure with the engine's reason,
//   in which a URI's password never appears. An SQLite file with a journal
//   that a killed import left (which a read-only open cannot roll back)
//   fails with kJournalLeftReason instead of the engine's "attempt to write
//   a readonly database". Exhausted memory throws
//   std::bad_alloc.
#pragma once

#include <string>
#include <vector>

#include "store/Engine.h"

// strPathOrUri is a DatabasePath value: an SQLite file path or a
// postgresql:// URI (see DatabaseName.h).
std::vector<SRuleCount> ReadRuleCounts(const std::string& strPathOrUri);
