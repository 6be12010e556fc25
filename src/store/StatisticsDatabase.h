// CStatisticsDatabase: the statistics database that imports count into,
// whichever engine holds it. The import road sees only this header: no engine
// type, code or SQL statement.
//
// Promises:
// - Open takes the DatabasePath setting as it is and never creates anything:
//   a file path opens an existing SQLite file (see CSqliteDatabase).
// - BeginImport gives a counter for one import: all of its hits go into one
//   transaction, and the table ends exactly as if each hit had been counted
//   on its own in log order (see CHitbook). The counter must not outlive the
//   database; destroying it rolls back whatever it did not commit.
// - An import's commit carries a number (never 0) that the counter stamps
//   into the transaction before it commits; IsCommitted tells a later run
//   whether the transaction with that number was committed, so that a run
//   killed between its commit and its mark can be completed. The answer
//   stays right when imports of other settings profiles commit into the
//   same database in between: an SQLite file keeps each profile's last
//   number in a bookkeeping table of its own, ZelbrunCommit (Profile,
//   CommitNumber), written in the import's transaction; a PostgreSQL
//   server asks about the transaction itself.
// - Every engine failure throws CStoreFailure with the engine's reason, and
//   what the failing import counted is rolled back. Exhausted memory throws
//   std::bad_alloc. Close and the destructors never throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/CodePage.h"
#include "store/Engine.h"

class CStatisticsDatabase {
 public:
  CStatisticsDatabase();
  ~CStatisticsDatabase();
  CStatisticsDatabase(const CStatisticsDatabase&) = delete;
  CStatisticsDatabase& operator=(const CStatisticsDatabase&) = delete;

  // Opens the database that strPathOrUri names (the engine that store/
  // Engines.h picks for it); closes whatever was open first. Throws
  // CStoreFailure. A build without the PostgreSQL engine (ZELBRUN_POSTGRESQL
  // off, as on Windows) fails a server URI with kNoServerEngineReason.
  void Open(const std::string& strPathOrUri);
  bool IsOpen() const;
  void Close() noexcept;

  // The settings profile (its settings file or key) whose mark the imports'
  // commits go with; empty (the default) when there is none.
  void SetCommitProfile(std::string strProfile) { m_strProfile = std::move(strProfile); }

  // A counter for one import; while nothing is open, its first hit fails.
  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage);
  // Whether the import of the commit profile that PrepareCommit numbered
  // nNumber was committed. Throws CStoreFailure.
  bool IsCommitted(std::uint64_t nNumber);

 private:
  std::unique_ptr<IEngine> m_pEngine;
  std::string m_strProfile;
};
