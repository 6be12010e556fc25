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
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datetime/DateTimeValue.h"
#include "store/RuleCounts.h"

struct SReportRow {
  std::size_t rank = 0;
  std::string rule;  // as stored
  std::optional<std::int64_t> count;
  std::optional<double> share;
  std::optional<std::string> mru;  // as stored
  std::optional<CDateTimeValue> lastHit;
  std::optional<std::int64_t> daysAgo;

  // lastHit as "2005-09-27T20:52:28", or "" without one.
  std::string LastHitIso() const;
};

struct SReportSettings {
  std::optional<std::size_t> nTop;
  std::optional<std::int64_t> nStaleDays;
  CDateTimeValue asOf;  // a day at 00:00:00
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
};

SReport BuildReport(std::vector<SRuleCount> vecRows, const SReportSettings& settings);

// The day of dt as "2026-12-15".
std::string IsoDay(const CDateTimeValue& dt);
