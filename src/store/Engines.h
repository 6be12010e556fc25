// The table of database engines: which engine a DatabasePath value names,
// and how to open it for an import or read its counts for a report. Both
// programs go through this table, so a further engine touches this table,
// its own folder below store/ and the build, nothing else.
//
// Promises:
// - EngineFor gives the first engine of the table that accepts the value
//   (a postgresql:// or postgres:// URI: PostgreSQL; anything else: an
//   SQLite file). A URI in a build without the PostgreSQL engine throws
//   CStoreFailure with kNoServerEngineReason.
// - Failures of Open, ReadCounts and ReadHistory come as CStoreFailure whose reason holds
//   no password of the URI.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/Engine.h"

// Why a server URI fails to open in a build without the PostgreSQL engine.
inline constexpr const char* kNoServerEngineReason =
    "this build of Zelbrun has no PostgreSQL engine; DatabasePath must name an SQLite file";

struct SEngineKind {
  const char* pszName;
  bool (*Accepts)(std::string_view strPathOrUri);
  // Opens the database for imports; creates nothing.
  std::unique_ptr<IEngine> (*Open)(const std::string& strPathOrUri);
  // Every row of Hitbook, read once and for reading only.
  std::vector<SRuleCount> (*ReadCounts)(const std::string& strPathOrUri);
  // What HitbookDay holds for a report (see RuleHistory.h).
  std::optional<SRuleHistory> (*ReadHistory)(const std::string& strPathOrUri,
                                             const SHistoryQuery& query);
};

const SEngineKind& EngineFor(std::string_view strPathOrUri);

// Open and ReadCounts of the engine for strPathOrUri, with passwords taken
// out of their failures.
std::unique_ptr<IEngine> OpenEngine(const std::string& strPathOrUri);
std::vector<SRuleCount> ReadEngineCounts(const std::string& strPathOrUri);
std::optional<SRuleHistory> ReadEngineHistory(const std::string& strPathOrUri,
                                              const SHistoryQuery& query);
