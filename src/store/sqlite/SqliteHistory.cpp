#include "store/sqlite/SqliteHistory.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "store/Engine.h"
#include "store/sqlite/SqliteDatabase.h"

namespace {

bool HasHistoryTable(CSqliteDatabase& db) {
  CSqliteStatement statement(db,
                             "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                             "AND name = 'HitbookDay' COLLATE NOCASE");
  return statement.Step();
}

// Whether an index (the shipped table's primary key) leads with Regel, so
// that each rule's days are found by a seek rather than a scan.
bool HasRuleIndex(CSqliteDatabase& db) {
  CSqliteStatement statement(db,
                             "SELECT 1 FROM pragma_index_list('HitbookDay') AS il, "
                             "pragma_index_info(il.name) AS ii WHERE ii.seqno = 0 AND "
                             "ii.name = 'Regel' COLLATE NOCASE");
  return statement.Step();
}

// The rows of the days from ?1 to ?2, in the order of Regel. With an index
// that leads with Regel, the distinct rule texts are stepped through by one
// seek each and each rule's days read by a range seek, which reads a year of
// history for many rules several times faster than a scan of it all.
const char* RowsSql(bool bRuleIndex) {
  if (!bRuleIndex) {
    return "SELECT Regel, Day, Hits FROM HitbookDay WHERE Day >= ?1 AND Day <= ?2 "
           "ORDER BY Regel";
  }
  return "WITH RECURSIVE rules(r) AS ("
         " SELECT (SELECT Regel FROM HitbookDay ORDER BY Regel LIMIT 1)"
         " UNION ALL"
         " SELECT (SELECT Regel FROM HitbookDay WHERE Regel > rules.r ORDER BY Regel LIMIT 1)"
         " FROM rules WHERE rules.r IS NOT NULL)"
         " SELECT h.Regel, h.Day, h.Hits FROM rules CROSS JOIN HitbookDay AS h"
         " ON h.Regel = rules.r AND h.Day >= ?1 AND h.Day <= ?2";
}

bool Within(std::string_view strDay, const SDayRange& range) {
  return strDay >= range.first && strDay <= range.last;
}

void Add(std::int64_t& nSum, std::int64_t nHits) {
  if (__builtin_add_overflow(nSum, nHits, &nSum)) throw CStoreFailure("integer overflow");
}

// One pass over the rows of every day that a sum or the totals need: each
// rule's sums (rows of one rule come together) and the hits per day.
void ReadSumsAndTotals(CSqliteDatabase& db, const SHistoryQuery& query, SRuleHistory& history) {
  const bool bTotals = query.days && query.dayTotals;
  std::optional<SDayRange> span;
  auto Widen = [&](const SDayRange& range) {
    if (range.first > range.last) return;  // an empty range widens nothing
    if (!span) {
      span = range;
    } else {
      span->first = std::min(span->first, range.first);
      span->last = std::max(span->last, range.last);
    }
  };
  for (const SDayRange& range : query.sums) Widen(range);
  if (bTotals) Widen(*query.days);
  if (!span) return;

  CSqliteStatement statement(db, RowsSql(HasRuleIndex(db)));
  statement.BindText(1, span->first);
  statement.BindText(2, span->last);
  std::map<std::string, std::int64_t, std::less<>> mapDays;
  SRuleHits current;
  bool bCurrentHit = false;  // a row of the current rule lies in a sum range
  bool bAny = false;
  while (statement.Step()) {
    const std::string_view strRule = statement.GetText(0);
    if (!bAny || strRule != current.rule) {
      if (bCurrentHit) history.rules.push_back(std::move(current));
      current.rule.assign(strRule);
      current.hits.assign(query.sums.size(), 0);
      bCurrentHit = false;
      bAny = true;
    }
    const std::int64_t nHits = statement.GetInt64(2);
    const std::string_view strDay = statement.GetText(1);
    for (std::size_t i = 0; i < query.sums.size(); ++i) {
      if (Within(strDay, query.sums[i])) {
        Add(current.hits[i], nHits);
        bCurrentHit = true;
      }
    }
    if (bTotals && Within(strDay, *query.days)) {
      auto it = mapDays.find(strDay);
      if (it == mapDays.end()) it = mapDays.emplace(std::string(strDay), 0).first;
      Add(it->second, nHits);
    }
  }
  if (bCurrentHit) history.rules.push_back(std::move(current));
  for (const auto& [strDay, nHits] : mapDays) history.days.push_back({strDay, nHits});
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

    ReadSumsAndTotals(db, query, history);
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
