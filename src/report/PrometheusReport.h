// PrometheusReport: the counts in the Prometheus text exposition format
// (version 0.0.4), for node_exporter's textfile collector.
//
// Promises:
// - Three families, each with one "# HELP" and one "# TYPE" line before its
//   samples: zelbrun_rule_hits_total (counter), one series per rule, the sum
//   of Count over the rule's rows (an empty Count adds 0, a Count below 0
//   adds 0, the sum stops at the 64-bit limit); a rule whose every Count is
//   empty still has its series, at 0.
//   zelbrun_rule_last_hit_timestamp_seconds (gauge), the latest MRU of the
//   rule's rows as Unix time (LocalUnixTime); no sample for a rule without
//   an MRU that reads as a date. zelbrun_rules (gauge), the number of series
//   of the counter.
// - The label rule is the rule text as valid UTF-8 (ValidUtf8: invalid bytes
//   as U+FFFD) with backslash, double quote and line feed escaped as \\, \"
//   and \n. Rules that show the same after that are one series (summed), so
//   no series repeats.
// - Series follow the report's Count order (first row of each rule); every
//   line ends in LF. The whole table is written: the report's top list
//   without --top.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datetime/DateTimeValue.h"
#include "report/ReportModel.h"

std::string PrometheusReport(const SReport& report);

// A date and time on the local clock (as the importer writes MRU) as seconds
// since 1970-01-01 UTC, in the time zone of this process (TZ, else
// /etc/localtime), the zone the importer wrote it in on the same machine.
// A time that the clock shows twice (summer time ends) is the first of the
// two; a time it skips (summer time begins) is read with the offset before
// the change (02:30 as 03:30 summer time). nullopt for an invalid value.
std::optional<std::int64_t> LocalUnixTime(const CDateTimeValue& dt);
