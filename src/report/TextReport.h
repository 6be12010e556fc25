// TextReport: the report as a table for people, in the terminal.
//
// Promises:
// - Columns are aligned (numbers to the right), the rule text last. Rule and
//   MRU texts go through TerminalText, so no byte of them reaches the
//   terminal as a control character or invalid UTF-8.
// - With nColumns (stdout is a terminal that wide), rule texts are cut with
//   "…" so that each line fits; without it nothing is ever cut. A terminal
//   too narrow to give the rule 24 characters (or all its longest needs)
//   shows the last hit as a day ("2026-12-14") instead, then no last hit,
//   then no share either, whichever first leaves the rule that room.
// - The totals line says when --top left rules out of a list.
// - A stale report lists the stale rules and then, under a heading of their
//   own, the rules whose last hit or count cannot be read.
// - With the per-day history the columns "7 days" and "7 before" follow the
//   days; with --since a "Period" column and a heading naming the period;
//   with --went-quiet only the rules gone quiet, their earlier hits under
//   "Before". Without the history the output is as it was without them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "report/ReportModel.h"

std::string TextReport(const SReport& report, std::optional<std::size_t> nColumns);
