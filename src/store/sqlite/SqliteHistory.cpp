#include "store/sqlite/SqliteHistory.h"

#include <algorithm>

#include "store/Engine.h"
#include "store/sqlite/SqliteDatabase.h"

namespace {

bool HasHistoryTable(CSqliteDatabase& db) {
  CSqliteStatement statement(db,
                             "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND name = 'HitbookDay' COLLATE NOCASE");
  return statement.Step();
}

// Each range's sum as a column; the WHERE clause keeps the scan to the days
// that some range covers. Parameters: two per range, then the outer bounds.
std::string SumsSql(std::size_t nRanges) {
  std::string strSql = "SELECT Regel";
  for (std::size_t i = 0; i < nRanges; ++i) {
    const std::string strFirst = std::to_string(2 * i + 1);
    const std::string strLast = std::to_string(2 * i + 2);
    strSql += ", SUM(CASE WHEN Day >= ?" + strFirst + " AND Day <= ?" + strLast +
              " THEN Hits ELSE 0 END)";
  }
  strSql += " FROM HitbookDay WHERE Day >= ?" + std::to_string(2 * nRanges + 1) + " AND Day <= ?" +
            std::to_string(2 * nRanges + 2) + " GROUP BY Regel";
  return strSql;
}

std::vector<SDayHits> ReadDays(CSqliteStatement& statement) {
  std::vector<SDayHits> vecDays;
  while (statement.Step()) {
    vecDays.push_back({std::string(statement.GetText(0)), statement.GetInt64(1)});
  }
  return vecDays;
}

}  // namespace

std::optional<SRuleHistory> ReadSqliteRuleHistory(const std::string& strPath,
                                                  const SHistoryQuery& query) {
  SRuleHistory history;
  try {
    CSqliteDatabase db;
    db.OpenReadOnly(strPath);
    db.Execute("BEGIN");
    if (!HasHistoryTable(db)) return std::nullopt;

    if (!query.sums.empty()) {
      CSqliteStatement statement(db, SumsSql(query.sums.size()));
      int nParameter = 1;
      std::string strLow = query.sums.front().first;
      std::string strHigh = query.sums.front().last;
      for (const SDayRange& range : query.sums) {
        statement.BindText(nParameter++, range.first);
        statement.BindText(nParameter++, range.last);
        strLow = std::min(strLow, range.first);
        strHigh = std::max(strHigh, range.last);
      }
      statement.BindText(nParameter++, strLow);
      statement.BindText(nParameter, strHigh);
      const int nColumns = static_cast<int>(query.sums.size());
      while (statement.Step()) {
        SRuleHits row;
        row.rule = std::string(statement.GetText(0));
        row.hits.reserve(query.sums.size());
        for (int i = 1; i <= nColumns; ++i) row.hits.push_back(statement.GetInt64(i));
        history.rules.push_back(std::move(row));
      }
    }

    if (query.days && query.dayTotals) {
      CSqliteStatement totals(db,
                              "SELECT Day, SUM(Hits) FROM HitbookDay WHERE Day >= ?1 AND "
                              "Day <= ?2 GROUP BY Day ORDER BY Day");
      totals.BindText(1, query.days->first);
      totals.BindText(2, query.days->last);
      history.days = ReadDays(totals);
    }
    if (query.days) {
      CSqliteStatement daily(db,
                             "SELECT Day, SUM(Hits) FROM HitbookDay WHERE Regel = ?1 AND "
                             "Day >= ?2 AND Day <= ?3 GROUP BY Day ORDER BY Day");
      for (const std::string& strRule : query.dailyRules) {
        daily.Reset();
        daily.BindText(1, strRule);
        daily.BindText(2, query.days->first);
        daily.BindText(3, query.days->last);
        history.dailyRules.push_back(ReadDays(daily));
      }
    }
    db.Execute("COMMIT");
  } catch (const CSqliteException& e) {
    if (e.IsJournalLeftBehind()) throw CStoreFailure(kJournalLeftReason);
    throw CStoreFailure(e.m_strEngineMessage);
  }
  return history;
}
