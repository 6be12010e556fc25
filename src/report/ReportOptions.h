// ReportOptions: the command line of zelbrun-report.
//
// Promises:
// - ParseReportOptions reads GNU-style long options ("--top 5" and
//   "--top=5"), -o and -h, in any order; a later option replaces an earlier
//   one. It never throws for bad input: an unknown option, a missing or bad
//   value, or an argument that is no option gives EAction::UsageError with a
//   one-line strError naming what is wrong.
// - --top takes a whole number from 1, --stale a whole number from 0, --as-of
//   a date as YYYY-MM-DD or as Zelbrun writes one ("15. Dec 2026", a mark
//   text or an MRU; its time of day is dropped); dates in numbers only
//   ("01.12.2026", "12/01/2026") are refused as ambiguous,
//   --format one of text, csv, json, html, prometheus. "-" as --output
//   means stdout.
// - --since and --until take a date as --as-of does; --until needs --since
//   and may not lie before it. --went-quiet takes a whole number of days
//   from 1 to 36500 and goes with neither --stale nor --since.
// - --format prometheus exports every rule, so --top, --stale, --since and
//   --went-quiet with it are a usage error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datetime/DateTimeValue.h"

enum class EReportFormat { Text, Csv, Json, Html, Prometheus };

struct SReportOptions {
  enum class EAction { Report, Help, Version, UsageError };
  EAction action = EAction::Report;
  std::string strError;  // for UsageError

  std::optional<std::size_t> nTop;
  std::optional<std::int64_t> nStaleDays;
  std::optional<CDateTimeValue> asOf;
  std::optional<CDateTimeValue> since;  // a day at 00:00:00, like asOf
  std::optional<CDateTimeValue> until;
  std::optional<std::int64_t> nQuietDays;
  EReportFormat format = EReportFormat::Text;
  std::optional<std::string> strOutput;    // nullopt: stdout
  std::optional<std::string> strDatabase;  // nullopt: from the settings
};

SReportOptions ParseReportOptions(const std::vector<std::string>& vecArgs);

// The --help text.
std::string ReportUsage();
