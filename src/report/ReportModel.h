// ReportModel: what the report says about the rows of Hitbook: the rules in
// the order of their counts with their share of all hits, and the rules that
// have not matched for a while. The writers only lay it out.
//
// Promises:
// - top holds every rule in Count order: highest first, rules without a
//   count last; equal counts by rule text (bytes), then in the order read.
//   rank is the place in that order (from 1). With nTop, top holds only the
//   first nTop rules (and stale only the nTop oldest, below): --top limits
//   the same lists whatever the format.
// - share is the count divided by the sum of all counts (nullopt without a
//   count, or when that sum is not above 0). The sum saturates at the 64-bit
//   limit instead of wrapping.
// - lastHit is MRU read as a date (CDateTimeValue::Parse, so any form the
//   importer writes, English or the locale's month names); daysAgo is the
//   number of calendar days from that date to asOf (negative for a date
//   after it).
// - With nStaleDays, stale holds the rules with a count and a readable last
//   hit more than nStaleDays days before asOf, oldest first (equal dates in
//   Count order), at most nTop of them (staleCount tells how many there are
//   in all); apart holds every rule whose MRU
//   cannot be read as a date or whose Count is empty, in Count order, never
//   cut. Without nStaleDays both are empty.
// - Nothing is dropped: every row read is counted in ruleCount.
// - With the per-day history (a history handed to BuildReport, read by
//   HistoryQueryFor's query): bHistory is set and every row has lastWeek
//   (its hits in the 7 days up to asOf) and weekBefore (the 7 days before).
//   A rule's history goes to its first row in the order of top; further
//   rows of the same rule text get 0, so the sums agree with the table.
//   Rules of the history without a row in Hitbook are not listed.
// - With since (and until, which RunReport sets to asOf when not given),
//   every row has periodHits, its hits from since to until, and top is in
//   that order, highest first, then in Count order; rank follows it.
// - With nQuietDays (D): quiet holds the rules with hits in the D days
//   before the last D days (up to asOf) and none since, periodHits being
//   the earlier hits, most first (then in Count order), at most nTop of
//   them (quietCount tells how many in all).
// - With the chart asked for: dayHits holds all hits per day from chartFirst
//   on, one entry per day (0 for a day without rows): the period of since,
//   else the kChartDays days up to asOf. SetDailyLines gives the rows of
//   top named by DailyRulesFor their own per-day hits in daily.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datetime/DateTimeValue.h"
#include "store/RuleCounts.h"
#include "store/RuleHistory.h"

// The page's chart of the hits per day covers this many days without since.
inline constexpr std::int64_t kChartDays = 90;
// The page draws a per-day line beside this many of the top rules.
inline constexpr std::size_t kDailyLines = 20;

struct SReportRow {
  std::size_t rank = 0;
  std::string rule;  // as stored
  std::optional<std::int64_t> count;
  std::optional<double> share;
  std::optional<std::string> mru;  // as stored
  std::optional<CDateTimeValue> lastHit;
  std::optional<std::int64_t> daysAgo;
  std::optional<std::int64_t> lastWeek;    // with the history
  std::optional<std::int64_t> weekBefore;  // with the history
  std::optional<std::int64_t> periodHits;  // with since, and in quiet
  std::vector<std::int64_t> daily;         // per chart day, see SetDailyLines

  // lastHit as "2005-09-27T20:52:28", or "" without one.
  std::string LastHitIso() const;
};

struct SReportSettings {
  std::optional<std::size_t> nTop;
  std::optional<std::int64_t> nStaleDays;
  CDateTimeValue asOf;                  // a day at 00:00:00
  std::optional<CDateTimeValue> since;  // days at 00:00:00, until set with since
  std::optional<CDateTimeValue> until;
  std::optional<std::int64_t> nQuietDays;
  bool bChart = false;  // the hits per day, for the page
};

struct SReport {
  std::vector<SReportRow> top;
  std::vector<SReportRow> stale;
  std::vector<SReportRow> apart;
  std::size_t staleCount = 0;
  std::size_t ruleCount = 0;
  std::int64_t totalHits = 0;
  std::size_t rulesWithoutCount = 0;
  std::size_t rulesWithoutDate = 0;  // MRU empty or not a date
  SReportSettings settings;
  bool bHistory = false;
  std::vector<SReportRow> quiet;
  std::size_t quietCount = 0;
  CDateTimeValue chartFirst;
  std::vector<std::int64_t> dayHits;
};

// What BuildReport needs of the per-day history for these settings.
SHistoryQuery HistoryQueryFor(const SReportSettings& settings);

// pHistory: what HistoryQueryFor's query read, or nullptr without the history.
SReport BuildReport(std::vector<SRuleCount> vecRows, const SReportSettings& settings,
                    const SRuleHistory* pHistory = nullptr);

// The query for the per-day lines of the first kDailyLines rows of top with
// a count (none without the chart), and how their answer reaches the rows.
SHistoryQuery DailyRulesFor(const SReport& report);
void SetDailyLines(SReport& report, const SRuleHistory& history);

// The day of dt as "2026-12-15".
std::string IsoDay(const CDateTimeValue& dt);
