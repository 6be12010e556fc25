// The statistics database in an SQLite file (see Engine.h for the seam).
//
// Promises:
// - OpenSqliteEngine opens an existing file (see CSqliteDatabase) and
//   creates nothing there until an import commits.
// - An import counts through CHitbook (see Hitbook.h): one transaction, the
//   table as if each hit had been counted on its own.
// - The commit number lives in the header's user version and, per settings
//   profile, in a bookkeeping table of its own, ZelbrunCommit (Profile,
//   CommitNumber), written in the import's transaction: IsCommitted stays
//   right when imports of other profiles commit in between.
// - ReadSqliteRuleCounts opens the file read-only and reads it by one
//   SELECT; a journal left by a killed import fails with kJournalLeftReason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/Engine.h"

std::unique_ptr<IEngine> OpenSqliteEngine(const std::string& strPath);

std::vector<SRuleCount> ReadSqliteRuleCounts(const std::string& strPath);
