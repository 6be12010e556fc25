// ReadRuleHistory: what the per-day history table HitbookDay (Regel, Day,
// Hits; Day as YYYY-MM-DD) holds for a report, read once and for reading
// only, from either engine.
//
// Promises:
// - Nothing is written and nothing is created; the database is closed before
//   the call returns. Everything one call reads comes from one read
//   transaction (one snapshot). Day ranges reach the engine as bound
//   parameters, never as SQL text.
// - nullopt when the database has no table HitbookDay (the history is off).
// - rules: for every Regel with rows in any range of query.sums, its hits in
//   each range, in the order of query.sums (0 where it has none). Rule texts
//   come back as the engine holds them (see RuleCounts.h).
// - days: when query.days and query.dayTotals are set, the sum of all rules' hits per day within
//   it, by ascending Day; days without rows are missing.
// - dailyRules: for each text of query.dailyRules, in that order, its hits
//   per day within query.days (by ascending Day); empty without query.days.
// - Ranges are inclusive and compare Day as text, which for YYYY-MM-DD is
//   the calendar order. A sum beyond the 64-bit range fails (CStoreFailure).
// - Failures throw CStoreFailure as ReadRuleCounts does.
#pragma once

#include <optional>
#include <string>

#include "store/Engine.h"

// strPathOrUri is a DatabasePath value (see DatabaseName.h).
std::optional<SRuleHistory> ReadRuleHistory(const std::string& strPathOrUri,
                                            const SHistoryQuery& query);

// The one line a report prints when the history is off.
inline constexpr const char* kNoHistoryReason =
    "the database has no per-day history: create the table HitbookDay with "
    "hitbook-day.sql (hitbook-day-postgresql.sql on PostgreSQL)";
