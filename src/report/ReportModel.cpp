/*
 * Turns the counted rule rows and, if given, the per-day history into a ranked report.
 * HistoryQueryFor comes first: it names the day ranges whose sums BuildReport then takes as
 * pHistory. For the chart's lines a second round follows: DailyRulesFor asks for rules from the
 * finished top list, and SetDailyLines puts the answer into the same rows. Both rounds match
 * question and answer by position, not by name, so the order of the sums and of top must stay the
 * same between asking and reading. Days are handled as whole numbers counted from 30 Dec 1899.
 */
#include "report/ReportModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace {

// The calendar day of a valid value (days since 30 Dec 1899). Below zero the
// whole part is the day, the fraction counts forward.
std::int64_t DayNumber(const CDateTimeValue& dt) {
  // -1.75 is day -1 at 18:00: truncating gives -1, where rounding down would give -2, the day
  // before.
  return static_cast<std::int64_t>(std::trunc(dt.GetDays()));
}

// A sum can only overflow when both values have the same sign, so the sign of b tells which limit
// was passed: the maximum plus 1 stays the maximum.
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

namespace {
std::pair<std::int64_t, std::int64_t> ChartDays(const SReportSettings& settings);
std::vector<std::int64_t> PerDay(const std::vector<SDayHits>& vecDays, std::int64_t nFirst,
                                 std::int64_t nLast);
// These are positions in SRuleHits::hits, in the order in which HistoryQueryFor pushes its ranges.
// Change both together, or the sums land in the wrong fields.
enum EHistorySum : std::size_t { kLastWeek, kWeekBefore, kPeriod, kQuietBefore, kQuietSince };
}  // namespace

SReport BuildReport(std::vector<SRuleCount> vecRows, const SReportSettings& settings,
                    const SRuleHistory* pHistory) {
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
      // A text that does not parse leaves lastHit and daysAgo empty together; the text itself is
      // still kept in mru.
      if (dt.Parse(*row.mru)) {
        out.lastHit = dt;
        out.daysAgo = DayNumber(settings.asOf) - DayNumber(dt);
      }
    }
    if (!out.lastHit) ++report.rulesWithoutDate;
    out.mru = std::move(row.mru);
    vecAll.push_back(std::move(out));
  }

  // Comparing has_value first puts rows without a count last and makes the dereference below
  // valid, as both sides then have a count or neither has. Rows equal in count and text keep the
  // order read.
  std::stable_sort(vecAll.begin(), vecAll.end(), [](const SReportRow& a, const SReportRow& b) {
    if (a.count.has_value() != b.count.has_value()) return a.count.has_value();
    if (a.count && *a.count != *b.count) return *a.count > *b.count;
    return a.rule < b.rule;
  });

  // Each rule's history goes to its first row; (earlier, since) per row for
  // the quiet list.
  std::vector<std::pair<std::int64_t, std::int64_t>> vecQuiet;
  if (pHistory) {
    report.bHistory = true;
    std::unordered_map<std::string_view, const SRuleHits*> mapHits;
    mapHits.reserve(pHistory->rules.size());
    for (const SRuleHits& hits : pHistory->rules) mapHits.emplace(hits.rule, &hits);
    if (settings.nQuietDays) vecQuiet.resize(vecAll.size());
    for (std::size_t i = 0; i < vecAll.size(); ++i) {
      SReportRow& row = vecAll[i];
      const SRuleHits* pHits = nullptr;
      const auto it = mapHits.find(row.rule);
      if (it != mapHits.end()) {
        pHits = it->second;
        // Taking the entry out gives the history to the first row of that text; a second row finds
        // nothing and gets 0.
        mapHits.erase(it);
      }
      auto Sum = [&](std::size_t nSum) {
        // A history read with fewer sums than the enum names gives 0 for the rest.
        return pHits && nSum < pHits->hits.size() ? pHits->hits[nSum] : 0;
      };
      row.lastWeek = Sum(kLastWeek);
      row.weekBefore = Sum(kWeekBefore);
      if (settings.since) row.periodHits = Sum(kPeriod);
      // vecQuiet matches vecAll by index, so the rows must not move between here and the quiet
      // list. ParseReportOptions refuses --went-quiet with --since, whose sort below would move
      // them.
      if (settings.nQuietDays) vecQuiet[i] = {Sum(kQuietBefore), Sum(kQuietSince)};
    }
    if (settings.since) {
      // The loop above has set periodHits in every row, so the dereference holds. The stable sort
      // leaves equal periods in Count order.
      std::stable_sort(vecAll.begin(), vecAll.end(), [](const SReportRow& a, const SReportRow& b) {
        return *a.periodHits > *b.periodHits;
      });
    }
    if (settings.bChart) {
      const auto [nFirst, nLast] = ChartDays(settings);
      report.chartFirst =
          CDateTimeValue(static_cast<double>(nFirst), CDateTimeValue::EStatus::Valid);
      report.dayHits = PerDay(pHistory->days, nFirst, nLast);
    }
  }

  // Ranks and shares are set after the last sort of vecAll and before rows are copied to the other
  // lists, so a row in stale, apart or quiet carries its place among all rows.
  for (std::size_t i = 0; i < vecAll.size(); ++i) {
    SReportRow& row = vecAll[i];
    row.rank = i + 1;
    // A count below zero still gets a share, also below zero: -3 of 17 hits is about -0.18.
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
    // Counted before the cut, so that staleCount tells how many there are in all.
    report.staleCount = report.stale.size();
    if (settings.nTop && report.stale.size() > *settings.nTop) report.stale.resize(*settings.nTop);
  }

  if (!vecQuiet.empty()) {
    for (std::size_t i = 0; i < vecAll.size(); ++i) {
      if (vecQuiet[i].first > 0 && vecQuiet[i].second == 0) {
        report.quiet.push_back(vecAll[i]);
        // Changes the copy in quiet; the row in vecAll, and so in top, keeps its own periodHits.
        report.quiet.back().periodHits = vecQuiet[i].first;
      }
    }
    std::stable_sort(
        report.quiet.begin(), report.quiet.end(),
        [](const SReportRow& a, const SReportRow& b) { return *a.periodHits > *b.periodHits; });
    report.quietCount = report.quiet.size();
    if (settings.nTop && report.quiet.size() > *settings.nTop) report.quiet.resize(*settings.nTop);
  }

  // The cut comes last because stale, apart and quiet are picked from all rows, not from the first
  // nTop.
  if (settings.nTop && vecAll.size() > *settings.nTop) vecAll.resize(*settings.nTop);
  report.top = std::move(vecAll);
  return report;
}

namespace {

std::string IsoDayNumber(std::int64_t nDay) {
  return IsoDay(CDateTimeValue(static_cast<double>(nDay), CDateTimeValue::EStatus::Valid));
}

SDayRange DayRange(std::int64_t nFirst, std::int64_t nLast) {
  return {IsoDayNumber(nFirst), IsoDayNumber(nLast)};
}

// "2026-12-15" as a day number (days since 30 Dec 1899); nullopt for any
// other text.
std::optional<std::int64_t> DayNumberOf(std::string_view strDay) {
  if (strDay.size() != 10 || strDay[4] != '-' || strDay[7] != '-') return std::nullopt;
  int nYear = 0;
  unsigned nMonth = 0;
  unsigned nDayOfMonth = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (strDay[i] < '0' || strDay[i] > '9') return std::nullopt;
    const int nDigit = strDay[i] - '0';
    if (i < 4) {
      nYear = nYear * 10 + nDigit;
    } else if (i < 7) {
      nMonth = nMonth * 10 + static_cast<unsigned>(nDigit);
    } else {
      nDayOfMonth = nDayOfMonth * 10 + static_cast<unsigned>(nDigit);
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(nYear), std::chrono::month(nMonth),
                                        std::chrono::day(nDayOfMonth)};
  // Digits in the right places are not yet a date: month 13 or 30 February ends here.
  if (!ymd.ok()) return std::nullopt;
  constexpr std::chrono::sys_days kDayZero{std::chrono::year(1899) / 12 / 30};
  return (std::chrono::sys_days(ymd) - kDayZero).count();
}

// The first and last day of the chart.
std::pair<std::int64_t, std::int64_t> ChartDays(const SReportSettings& settings) {
  // until is read without a check, so whoever sets since must set until too.
  if (settings.since) return {DayNumber(*settings.since), DayNumber(*settings.until)};
  const std::int64_t nLast = DayNumber(settings.asOf);
  // Both ends belong to the chart, hence the + 1: 90 days up to 15 Dec 2026 begin on 17 Sep.
  return {nLast - kChartDays + 1, nLast};
}

// Per chart day from nFirst, the hits of vecDays (0 for days without).
std::vector<std::int64_t> PerDay(const std::vector<SDayHits>& vecDays, std::int64_t nFirst,
                                 std::int64_t nLast) {
  // nLast must not lie before nFirst, as the difference becomes an unsigned size. The same day for
  // both gives one entry.
  std::vector<std::int64_t> vecHits(static_cast<std::size_t>(nLast - nFirst + 1), 0);
  for (const SDayHits& day : vecDays) {
    const std::optional<std::int64_t> nDay = DayNumberOf(day.day);
    if (nDay && *nDay >= nFirst && *nDay <= nLast) {
      std::int64_t& nHits = vecHits[static_cast<std::size_t>(*nDay - nFirst)];
      // Several entries for one day add up.
      nHits = SaturatingAdd(nHits, day.hits);
    }
  }
  return vecHits;
}

}  // namespace

SHistoryQuery HistoryQueryFor(const SReportSettings& settings) {
  SHistoryQuery query;
  const std::int64_t nAsOf = DayNumber(settings.asOf);
  query.sums = {DayRange(nAsOf - 6, nAsOf), DayRange(nAsOf - 13, nAsOf - 7)};
  // Unused sums are empty ranges, so that each keeps its place.
  const SDayRange none{"1", "0"};
  query.sums.push_back(
      settings.since ? DayRange(DayNumber(*settings.since), DayNumber(*settings.until)) : none);
  if (settings.nQuietDays) {
    const std::int64_t nDays = *settings.nQuietDays;
    // With 3 days up to 3 Jan 2027 the earlier span is 29 to 31 Dec and the later one 1 to 3 Jan;
    // they touch without sharing a day.
    query.sums.push_back(DayRange(nAsOf - 2 * nDays + 1, nAsOf - nDays));
    query.sums.push_back(DayRange(nAsOf - nDays + 1, nAsOf));
  }
  if (settings.bChart) {
    const auto [nFirst, nLast] = ChartDays(settings);
    query.days = DayRange(nFirst, nLast);
  }
  return query;
}

SHistoryQuery DailyRulesFor(const SReport& report) {
  SHistoryQuery query;
  if (!report.bHistory || !report.settings.bChart) return query;
  const auto [nFirst, nLast] = ChartDays(report.settings);
  query.days = DayRange(nFirst, nLast);
  query.dayTotals = false;
  for (const SReportRow& row : report.top) {
    // Stops at kDailyLines rules asked for, not rows looked at, since rows without a count are
    // passed over.
    if (query.dailyRules.size() == kDailyLines) break;
    if (row.count) query.dailyRules.push_back(row.rule);
  }
  return query;
}

void SetDailyLines(SReport& report, const SRuleHistory& history) {
  const auto [nFirst, nLast] = ChartDays(report.settings);
  std::size_t nNext = 0;
  for (SReportRow& row : report.top) {
    if (nNext == history.dailyRules.size()) break;
    // Must skip the same rows as DailyRulesFor: the answer's n-th entry belongs to the n-th row
    // with a count. Rows beyond the answer keep an empty daily.
    if (row.count) row.daily = PerDay(history.dailyRules[nNext++], nFirst, nLast);
  }
}
