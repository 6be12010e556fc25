// JsonReport: the report as JSON for scripts.
//
// Promises:
// - An array of objects, one per listed rule (see ReportFields.h), each with
//   the members rank (number), rule (string), count (number or null), share
//   (fraction of all hits, number or null), last_hit (MRU as stored, string
//   or null), last_hit_iso ("2005-09-27T20:52:28" or null), days_ago (number
//   or null) and list ("top", "stale", "apart" or "quiet"); with the per-day
//   history also hits_last_7_days and hits_previous_7_days, and with
//   --since or --went-quiet hits_in_period (numbers).
// - The output is valid UTF-8: a byte of a rule or MRU text that begins no
//   UTF-8 character is written as U+FFFD (see SafeText.h).
#pragma once

#include <string>

#include "report/ReportModel.h"

std::string JsonReport(const SReport& report);
