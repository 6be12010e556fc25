// The statistics database on a PostgreSQL server, over libpq (see Engine.h
// for the seam). Only the engine table (store/Engines.cpp) includes this
// header; no libpq type leaves store/pg/.
//
// Promises:
// - OpenPgEngine connects with the URI as libpq reads it (passwords from the
//   URI, ~/.pgpass, PGPASSFILE or a service file) and sets lock_timeout to
//   10 s. It creates nothing. A failure throws CStoreFailure with libpq's
//   reason, in which the URI's password never appears.
// - An import begins at its first hit: BEGIN, the client encoding UTF8, LOCK
//   TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE (imports of
//   other hosts wait, readers do not; after 10 s the hit fails), and one read
//   of the table into a CRuleTable. Hits are counted in memory; the changed
//   stored rows are written by one COPY into a temporary table and one
//   UPDATE, the new ones by one COPY into another and one INSERT. The table
//   ends as if each hit had been counted on its own.
// - Several rows with one Regel: CRuleTable::ERowChoice::HighestCount.
// - Every text reaches the server as UTF-8, converted from the log's code
//   page by the client (a single-byte log read as Latin-1, a double-byte one
//   through iconv), so hosts with different code pages share one table. A
//   quote becomes the degree sign U+00B0 in every code page. A byte that
//   begins no character the code page can convert, and a NUL, are stored as
//   U+FFFD, one for each byte: such a rule is counted, always on one row.
// - The commit number is the transaction's txid_current(); IsCommitted asks
//   txid_status, and throws CStoreFailure while that transaction is still in
//   progress (its client lost, its commit not yet ended).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/Engine.h"

std::unique_ptr<IEngine> OpenPgEngine(const std::string& strUri);

// Every row of Hitbook by one SELECT in a read-only transaction, texts in
// UTF-8 (see RuleCounts.h). The connection is closed before it returns.
std::vector<SRuleCount> ReadPgRuleCounts(const std::string& strUri);
