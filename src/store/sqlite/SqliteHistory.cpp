#include "store/sqlite/SqliteHistory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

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

// A day text of the plain form YYYY-MM-DD (digits where digits stand) as the
// number YYYYMMDD, or -1 for any other text. Among plain texts the numbers
// are in the order of the texts, so a range of plain texts is a range of
// numbers.
std::int32_t PlainDay(std::string_view strDay) {
  if (strDay.size() != 10 || strDay[4] != '-' || strDay[7] != '-') return -1;
  std::int32_t nDay = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    const unsigned nDigit = static_cast<unsigned char>(strDay[i]) - unsigned{'0'};
    if (nDigit > 9) return -1;
    nDay = nDay * 10 + static_cast<std::int32_t>(nDigit);
  }
  return nDay;
}

std::string PlainDayText(std::int32_t nDay) {
  char szText[16];
  std::snprintf(szText, sizeof szText, "%04d-%02d-%02d", nDay / 10000, nDay / 100 % 100,
                nDay % 100);
  return szText;
}

// A range of days, tested on the numbers of plain texts where both ends are
// plain, else on the texts.
class CDayTest {
 public:
  explicit CDayTest(const SDayRange& range)
      : m_range(range),
        m_bEmpty(range.first > range.last),
        m_nFirst(PlainDay(range.first)),
        m_nLast(PlainDay(range.last)) {}

  // nDay: PlainDay(strDay).
  bool Holds(std::string_view strDay, std::int32_t nDay) const {
    if (m_bEmpty) return false;
    if (nDay >= 0 && m_nFirst >= 0 && m_nLast >= 0) return nDay >= m_nFirst && nDay <= m_nLast;
    return Within(strDay, m_range);
  }

 private:
  const SDayRange& m_range;
  bool m_bEmpty;  // no text lies in it
  std::int32_t m_nFirst;
  std::int32_t m_nLast;
};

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
  std::vector<CDayTest> vecSums;
  for (const SDayRange& range : query.sums) vecSums.emplace_back(range);
  static const SDayRange kNoDays{"1", "0"};  // holds no text
  const CDayTest totalTest(bTotals ? *query.days : kNoDays);
  // The hits per day: plain days by their number in an array from the first
  // day of the totals (when the span is small enough), other texts by text.
  std::map<std::string, std::int64_t, std::less<>> mapDays;
  const std::int32_t nTotalFirst = bTotals ? PlainDay(query.days->first) : -1;
  const std::int32_t nTotalLast = bTotals ? PlainDay(query.days->last) : -1;
  constexpr std::int32_t kMaxSpan = 1000000;
  const bool bArray =
      nTotalFirst >= 0 && nTotalLast >= nTotalFirst && nTotalLast - nTotalFirst < kMaxSpan;
  std::vector<std::int64_t> vecDayHits(bArray ? nTotalLast - nTotalFirst + 1 : 0);
  std::vector<bool> vecDaySeen(vecDayHits.size());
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
    const std::int32_t nDay = PlainDay(strDay);
    for (std::size_t i = 0; i < vecSums.size(); ++i) {
      if (vecSums[i].Holds(strDay, nDay)) {
        Add(current.hits[i], nHits);
        bCurrentHit = true;
      }
    }
    if (totalTest.Holds(strDay, nDay)) {
      if (bArray && nDay >= nTotalFirst && nDay <= nTotalLast) {
        const std::size_t nAt = static_cast<std::size_t>(nDay - nTotalFirst);
        Add(vecDayHits[nAt], nHits);
        vecDaySeen[nAt] = true;
      } else {
        auto it = mapDays.find(strDay);
        if (it == mapDays.end()) it = mapDays.emplace(std::string(strDay), 0).first;
        Add(it->second, nHits);
      }
    }
  }
  if (bCurrentHit) history.rules.push_back(std::move(current));
  for (std::size_t i = 0; i < vecDayHits.size(); ++i) {
    if (vecDaySeen[i]) {
      mapDays.emplace(PlainDayText(nTotalFirst + static_cast<std::int32_t>(i)), vecDayHits[i]);
    }
  }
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
