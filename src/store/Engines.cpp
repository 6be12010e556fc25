/*
 * Picks the row of a fixed engine table whose Accepts takes the path or URI, then calls that row's
 * function pointers to open the database or read its counts or history. Each of the three entry
 * points finds its row first and runs the engine's call inside a wrapper that rewrites a
 * CStoreFailure. No state is kept between calls.
 */
#include "store/Engines.h"

#include "store/DatabaseName.h"
#include "store/sqlite/SqliteEngine.h"
#include "store/sqlite/SqliteHistory.h"
#if ZELBRUN_POSTGRESQL
#include "store/pg/PgEngine.h"
#include "store/pg/PgHistory.h"
#endif

namespace {

// The exact complement of IsServerUri: without the PostgreSQL row a server URI matches nothing,
// and EngineFor throws.
bool IsSqlitePath(std::string_view strPathOrUri) { return !IsServerUri(strPathOrUri); }

constexpr SEngineKind kEngines[] = {
#if ZELBRUN_POSTGRESQL
    {"PostgreSQL", IsServerUri, OpenPgEngine, ReadPgRuleCounts, ReadPgRuleHistory},
#endif
    {"SQLite", IsSqlitePath, OpenSqliteEngine, ReadSqliteRuleCounts, ReadSqliteRuleHistory},
};

// Runs fn and takes the URI's passwords out of its failure: an engine may
// quote a part of the URI that it cannot read.
template <typename F>
auto WithoutPasswordsIn(const std::string& strPathOrUri, F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const CStoreFailure& e) {
    // A new exception, not a rethrow, so that what() loses the passwords as well as m_strReason;
    // other exception types pass unchanged.
    throw CStoreFailure(WithoutPasswords(e.m_strReason, strPathOrUri));
  }
}

}  // namespace

// The base is initialised first and copies strReason before the member moves from it.
CStoreFailure::CStoreFailure(std::string strReason)
    : std::runtime_error(strReason), m_strReason(std::move(strReason)) {}

// The reference points into the static table and stays valid.
const SEngineKind& EngineFor(std::string_view strPathOrUri) {
  for (const SEngineKind& kind : kEngines) {
    if (kind.Accepts(strPathOrUri)) return kind;
  }
  throw CStoreFailure(kNoServerEngineReason);
}

std::unique_ptr<IEngine> OpenEngine(const std::string& strPathOrUri) {
  // Outside the wrapper, since EngineFor's own failure quotes nothing of the URI.
  const SEngineKind& kind = EngineFor(strPathOrUri);
  return WithoutPasswordsIn(strPathOrUri, [&] { return kind.Open(strPathOrUri); });
}

std::vector<SRuleCount> ReadEngineCounts(const std::string& strPathOrUri) {
  const SEngineKind& kind = EngineFor(strPathOrUri);
  return WithoutPasswordsIn(strPathOrUri, [&] { return kind.ReadCounts(strPathOrUri); });
}

std::optional<SRuleHistory> ReadEngineHistory(const std::string& strPathOrUri,
                                              const SHistoryQuery& query) {
  const SEngineKind& kind = EngineFor(strPathOrUri);
  return WithoutPasswordsIn(strPathOrUri, [&] { return kind.ReadHistory(strPathOrUri, query); });
}
