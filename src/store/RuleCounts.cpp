#include "store/RuleCounts.h"

#include <cmath>
#include <cstdlib>

#include "store/DaoDatabase.h"
#include "store/DatabaseName.h"
#if ZELBRUN_POSTGRESQL
#include "store/PgHitbook.h"
#endif
#include "store/StatisticsDatabase.h"

namespace {

constexpr const char* kSelectAll = "SELECT Regel, Count, MRU FROM Hitbook";

std::optional<std::int64_t> SqliteCount(const CDaoStatement& statement) {
  switch (statement.GetColumnType(1)) {
    case CDaoStatement::ColumnType::Integer:
      return statement.GetInt64(1);
    case CDaoStatement::ColumnType::Float: {
      // A real that is a whole number within the 64-bit range counts as one.
      const std::string_view strText = statement.GetText(1);
      const double d = std::strtod(std::string(strText).c_str(), nullptr);
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        return static_cast<std::int64_t>(d);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::vector<SRuleCount> ReadSqlite(const std::string& strPath) {
  std::vector<SRuleCount> vecRows;
  try {
    CDaoDatabase db;
    db.OpenReadOnly(strPath);
    CDaoStatement statement(db, kSelectAll);
    while (statement.Step()) {
      SRuleCount row;
      row.count = SqliteCount(statement);
      if (statement.GetColumnType(2) != CDaoStatement::ColumnType::Null) {
        row.mru = std::string(statement.GetText(2));
      }
      row.rule = std::string(statement.GetText(0));
      vecRows.push_back(std::move(row));
    }
  } catch (const CDaoException& e) {
    if (e.IsJournalLeftBehind()) throw CStoreFailure(kJournalLeftReason);
    throw CStoreFailure(e.m_strEngineMessage);
  }
  return vecRows;
}

}  // namespace

std::vector<SRuleCount> ReadRuleCounts(const std::string& strPathOrUri) {
  if (!IsServerUri(strPathOrUri)) return ReadSqlite(strPathOrUri);
#if ZELBRUN_POSTGRESQL
  try {
    return ReadPgRuleCounts(strPathOrUri);
  } catch (const CStoreFailure& e) {
    throw CStoreFailure(WithoutPasswords(e.m_strReason, strPathOrUri));
  }
#else
  throw CStoreFailure(kNoServerEngineReason);
#endif
}
