// The statistics database on a PostgreSQL server, over libpq. Only
// StatisticsDatabase.cpp sees this header; no libpq type leaves store/.
//
// Promises:
// - OpenPgEngine connects with the URI as libpq reads it (passwords from the
//   URI, ~/.pgpass, PGPASSFILE or a service file) and sets lock_timeout to
//   10 s. It creates nothing. A failure throws CStoreFailure with libpq's
//   reason, in which the URI's password never appears.
// - An import begins at its first hit: BEGIN, the client encoding set to the
//   code page's, LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE (imports of
//   other hosts wait, readers do not; after 10 s the hit fails), and one read
//   of the table into a CRuleTable. Hits are counted in memory; the changed
//   rows are written by one COPY into a temporary table, one UPDATE and one
//   INSERT. The table ends as if each hit had been counted on its own.
// - Several rows with one Regel: a hit goes to the one with the highest
//   Count (an empty Count counts as 0), the first in storage among equals.
//   A counted row then has the highest Count, so the choice stays stable.
// - The server's text holds no NUL and, from a UTF-8 log, only valid UTF-8:
//   there every byte that begins no valid character is stored as U+FFFD, and
//   in other code pages a NUL as '?'. Such a rule is counted, always on the
//   same row. (A double-byte log's sequence that the server cannot convert
//   still fails the import.)
// - The commit number is the transaction's txid_current(); IsCommitted asks
//   txid_status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/RuleCounts.h"
#include "store/StatisticsDatabase.h"

std::unique_ptr<CStatisticsDatabase::IEngine> OpenPgEngine(const std::string& strUri);

// Every row of Hitbook by one SELECT in a read-only transaction, texts in
// UTF-8 (see RuleCounts.h). The connection is closed before it returns.
std::vector<SRuleCount> ReadPgRuleCounts(const std::string& strUri);
