// HtmlReport: the report as one self-contained web page: a horizontal bar
// chart of the top rules in inline SVG, the totals, the table of the rules
// by hits (every rule of report.top: all of them unless --top cut it), the
// table of stale rules and of the rules listed apart, the database it was
// made from and when.
//
// Promises:
// - The page needs nothing from elsewhere: no script, font, style sheet or
//   image outside it, and its Content-Security-Policy forbids loading any,
//   so it opens offline and can be mailed. It has no script at all.
// - Every text from the database goes through HtmlText: markup in a rule
//   name shows as text, and invalid UTF-8 shows as U+FFFD. Chart labels are
//   cut to 48 characters, and end in an ellipsis where the page is narrower
//   (the tables show the whole name).
// - The chart has a bar for each of the first 20 rules with a count (an SVG
//   rect of class "bar", in rank order, its count in data-count), as long as
//   its count relative to the highest count shown. A note above it says what
//   the chart and the table hold when they are not every rule.
// - Each table carries its list in data-list: "top", "stale", "apart" or
//   "quiet" (--went-quiet).
// - With the per-day history: a chart of all hits per day (an SVG rect of
//   class "day" per day of report.dayHits, in date order, with data-day and
//   data-hits, as high as its hits relative to the highest day; a day
//   without hits is a rect of no height), the tables' columns of the last
//   two weeks (and of the period with --since or --went-quiet), and in the
//   table of the top rules a small per-day line (an SVG polyline, its hits
//   in data-hits) for each row that has report rows' daily hits.
// - One column on a phone's width, with the tables scrolling sideways when
//   they must; the page width is capped on a desktop.
// - strDatabase is shown as given: pass it masked (MaskedDatabaseName).
#pragma once

#include <string>

#include "report/ReportModel.h"

struct SHtmlContext {
  std::string strDatabase;
  std::string strMadeAt;  // local time, e.g. "2026-12-15 09:30"
};

std::string HtmlReport(const SReport& report, const SHtmlContext& context);
