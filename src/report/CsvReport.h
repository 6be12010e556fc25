// CsvReport: the report as CSV (RFC 4180) for spreadsheets and scripts.
//
// Promises:
// - A header line, then one record per listed rule (see ReportFields.h),
//   each ended by CR LF, with the fields rank, rule, count, share (a
//   fraction of all hits), last_hit (MRU as stored), last_hit_iso
//   ("2005-09-27T20:52:28"), days_ago and list ("top", "stale" or
//   "apart", or "quiet"). With the per-day history, hits_last_7_days and
//   hits_previous_7_days follow, and with --since or --went-quiet
//   hits_in_period (the period's hits, or those before the quiet days).
//   Without the history the columns are only the first eight. An empty
//   field is a missing value.
// - Rule and MRU texts keep their bytes exactly (they need not be UTF-8);
//   a field with a comma, quote, CR or LF is quoted, inner quotes doubled.
#pragma once

#include <string>

#include "report/ReportModel.h"

std::string CsvReport(const SReport& report);
