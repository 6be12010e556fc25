/*
 * Collects a report's figures from HitbookDay over one connection: sums per rule and day range,
 * totals per day, and the daily hits of chosen rules. Query runs each SELECT and turns a failure
 * into CStoreFailure; Text, Number and Days copy the cells out, so nothing in the returned history
 * depends on a libpq result. The SELECTs share one transaction, so the parts agree with each other
 * even if an import commits in between.
 */
#include "store/pg/PgHistory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "store/pg/PgConnection.h"

namespace {

// Runs one statement that returns rows, with any number of text parameters.
CPgResult Query(CPgConnection& conn, const std::string& strSql,
                const std::vector<const char*>& vecParams) {
  // The server infers the parameter types from the statement. The final 0 asks for results in text
  // format, which Text and Number rely on.
  CPgResult pResult(PQexecParams(conn.Get(), strSql.c_str(), static_cast<int>(vecParams.size()),
                                 nullptr, vecParams.data(), nullptr, nullptr, 0));
  // Without a result object the reason can be read only from the connection.
  if (!pResult) throw CStoreFailure(PgReason(PQerrorMessage(conn.Get())));
  if (PQresultStatus(pResult.get()) != PGRES_TUPLES_OK) {
    throw CStoreFailure(PgReason(PQresultErrorMessage(pResult.get())));
  }
  return pResult;
}

std::string Text(const CPgResult& pResult, int nRow, int nColumn) {
  return std::string(PQgetvalue(pResult.get(), nRow, nColumn),
                     static_cast<std::size_t>(PQgetlength(pResult.get(), nRow, nColumn)));
}

// The sums are cast to bigint by the server, so they are whole numbers.
std::int64_t Number(const CPgResult& pResult, int nRow, int nColumn) {
  // SUM over nothing but NULL Hits is NULL, which counts as 0.
  if (PQgetisnull(pResult.get(), nRow, nColumn)) return 0;
  return std::strtoll(PQgetvalue(pResult.get(), nRow, nColumn), nullptr, 10);
}

std::vector<SDayHits> Days(const CPgResult& pResult) {
  std::vector<SDayHits> vecDays;
  const int nRows = PQntuples(pResult.get());
  vecDays.reserve(static_cast<std::size_t>(nRows));
  for (int i = 0; i < nRows; ++i) vecDays.push_back({Text(pResult, i, 0), Number(pResult, i, 1)});
  return vecDays;
}

}  // namespace

std::optional<SRuleHistory> ReadPgRuleHistory(const std::string& strUri,
                                              const SHistoryQuery& query) {
  CPgConnection conn(strUri);
  conn.UseUtf8();
  conn.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  // The name as an unquoted HitbookDay in the statements below resolves.
  CPgResult pTable = Query(conn, "SELECT to_regclass('HitbookDay') IS NOT NULL", {});
  // No table gives nullopt, which a caller can tell from a history without hits.
  if (std::string(PQgetvalue(pTable.get(), 0, 0)) != "t") return std::nullopt;

  SRuleHistory history;
  if (!query.sums.empty()) {
    std::string strSql = "SELECT Regel";
    std::vector<const char*> vecParams;
    // These bounds enclose the ranges. They are compared as strings, so the day texts must sort by
    // date, as 2024-01-31 does.
    std::string strLow = query.sums.front().first;
    std::string strHigh = query.sums.front().last;
    for (const SDayRange& range : query.sums) {
      const std::string strFirst = "$" + std::to_string(vecParams.size() + 1);
      const std::string strLast = "$" + std::to_string(vecParams.size() + 2);
      // Two ranges use $1 to $4 here, and the WHERE below takes $5 and $6.
      strSql += ", SUM(CASE WHEN Day >= " + strFirst + " AND Day <= " + strLast +
                " THEN Hits ELSE 0 END)::bigint";
      vecParams.push_back(range.first.c_str());
      vecParams.push_back(range.last.c_str());
      if (range.first <= range.last) {  // an empty range widens nothing
        strLow = std::min(strLow, range.first);
        strHigh = std::max(strHigh, range.last);
      }
    }
    // The WHERE only limits the rows read. With ranges for January and March, a rule hit only in
    // February still returns, with zeros.
    strSql += " FROM HitbookDay WHERE Day >= $" + std::to_string(vecParams.size() + 1) +
              " AND Day <= $" + std::to_string(vecParams.size() + 2) + " GROUP BY Regel";
    // Taken after the loop, since assigning to either string could invalidate an earlier pointer.
    vecParams.push_back(strLow.c_str());
    vecParams.push_back(strHigh.c_str());
    const CPgResult pResult = Query(conn, strSql, vecParams);
    const int nRows = PQntuples(pResult.get());
    const int nColumns = static_cast<int>(query.sums.size());
    history.rules.reserve(static_cast<std::size_t>(nRows));
    for (int i = 0; i < nRows; ++i) {
      SRuleHits row;
      row.rule = Text(pResult, i, 0);
      // Column 0 is Regel, so hits[c - 1] belongs to sums[c - 1].
      for (int c = 1; c <= nColumns; ++c) row.hits.push_back(Number(pResult, i, c));
      history.rules.push_back(std::move(row));
    }
  }

  if (query.days) {
    const char* pszFirst = query.days->first.c_str();
    const char* pszLast = query.days->last.c_str();
    if (query.dayTotals) {
      history.days = Days(Query(conn,
                                "SELECT Day, SUM(Hits)::bigint FROM HitbookDay WHERE Day >= $1 "
                                "AND Day <= $2 GROUP BY Day ORDER BY Day",
                                {pszFirst, pszLast}));
    }
    // One entry per requested rule, in the same order; a rule without rows gets an empty list.
    for (const std::string& strRule : query.dailyRules) {
      history.dailyRules.push_back(
          Days(Query(conn,
                     "SELECT Day, SUM(Hits)::bigint FROM HitbookDay WHERE Regel = $1 AND "
                     "Day >= $2 AND Day <= $3 GROUP BY Day ORDER BY Day",
                     {strRule.c_str(), pszFirst, pszLast})));
    }
  }
  conn.Exec("COMMIT");
  return history;
}
