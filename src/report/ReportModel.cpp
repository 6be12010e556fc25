#include "report/ReportModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The calendar day of a valid value (days since 30 Dec 1899). Below zero the
// whole part is the day, the fraction counts forward.
std::int64_t DayNumber(const CDateTimeValue& dt) {
  return static_cast<std::int64_t>(std::trunc(dt.GetDays()));
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t nSum = 0;
  if (!__builtin_add_overflow(a, b, &nSum)) return nSum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

std::string SReportRow::LastHitIso() const {
  return lastHit ? lastHit->Format("%Y-%m-%dT%H:%M:%S") : std::string();
}

std::string IsoDay(const CDateTimeValue& dt) { return dt.Format("%Y-%m-%d"); }

SReport BuildReport(std::vector<SRuleCount> vecRows, const SReportSettings& settings) {
  SReport report;
  report.settings = settings;
  report.ruleCount = vecRows.size();

  std::vector<SReportRow> vecAll;
  vecAll.reserve(vecRows.size());
  for (SRuleCount& row : vecRows) {
    SReportRow out;
    out.rule = std::move(row.rule);
    out.count = row.count;
    if (row.count) {
      report.totalHits = SaturatingAdd(report.totalHits, *row.count);
    } else {
      ++report.rulesWithoutCount;
    }
    if (row.mru) {
      CDateTimeValue dt;
      if (dt.Parse(*row.mru)) {
        out.lastHit = dt;
        out.daysAgo = DayNumber(settings.asOf) - DayNumber(dt);
      }
    }
    if (!out.lastHit) ++report.rulesWithoutDate;
    out.mru = std::move(row.mru);
    vecAll.push_back(std::move(out));
  }

  std::stable_sort(vecAll.begin(), vecAll.end(), [](const SReportRow& a, const SReportRow& b) {
    if (a.count.has_value() != b.count.has_value()) return a.count.has_value();
    if (a.count && *a.count != *b.count) return *a.count > *b.count;
    return a.rule < b.rule;
  });
  for (std::size_t i = 0; i < vecAll.size(); ++i) {
    SReportRow& row = vecAll[i];
    row.rank = i + 1;
    if (row.count && report.totalHits > 0) {
      row.share = static_cast<double>(*row.count) / static_cast<double>(report.totalHits);
    }
  }

  if (settings.nStaleDays) {
    for (const SReportRow& row : vecAll) {
      if (!row.count || !row.lastHit) {
        report.apart.push_back(row);
      } else if (*row.daysAgo > *settings.nStaleDays) {
        report.stale.push_back(row);
      }
    }
    std::stable_sort(report.stale.begin(), report.stale.end(),
                     [](const SReportRow& a, const SReportRow& b) {
                       return a.lastHit->IsEarlierThan(*b.lastHit);
                     });
    report.staleCount = report.stale.size();
    if (settings.nTop && report.stale.size() > *settings.nTop) report.stale.resize(*settings.nTop);
  }

  if (settings.nTop && vecAll.size() > *settings.nTop) vecAll.resize(*settings.nTop);
  report.top = std::move(vecAll);
  return report;
}
