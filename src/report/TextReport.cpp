/*
 * Lays the report out as aligned text. Rows become lines of ready-made strings, one fitting step
 * over all tables of the report picks the visible columns, their widths and the room for the rule,
 * and the lines are then padded and appended. The settings choose between the list of rules gone
 * quiet, the main list and the stale list with its unreadable rules apart. Fitting must see the
 * same lines that are printed later, because the padding relies on its widths. A totals line
 * closes the report in each case.
 */
#include "report/TextReport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "report/ReportFields.h"
#include "report/SafeText.h"

namespace {

constexpr std::size_t kFieldCount = 8;  // the columns before the rule
// These values index the fields, headings, alignments and widths alike, so a new column needs its
// place in each of those arrays, in the same order, and a larger kFieldCount.
enum EField : std::size_t {
  kRank,
  kCount,
  kShare,
  kLastHit,
  kDays,
  kPeriod,
  kLastWeek,
  kWeekBefore
};
constexpr std::array<const char*, kFieldCount> kHeadings = {"#",    "Count",  "Share",  "Last hit",
                                                            "Days", "Period", "7 days", "7 before"};
constexpr std::array<bool, kFieldCount> kRightAligned = {true, true, true, false,
                                                         true, true, true, true};
// The short form of the last hit: its day ("2026-12-14"), or the first
// characters of an MRU that is no date.
constexpr std::size_t kShortDateColumns = 10;
// A terminal narrower than the columns need gives up the long date first,
// then the date, then the share, until the rule gets this much room (or all
// it needs).
constexpr std::size_t kRuleRoom = 24;
// Even the narrowest terminal shows this much of a rule.
constexpr std::size_t kRuleMinimum = 8;

// A value the row lacks stays an empty string and is printed as blanks. Both forms of the last hit
// are kept because the layout is chosen only after all lines exist.
struct SLine {
  std::array<std::string, kFieldCount> fields;
  std::string strShortDate;
  std::string strRule;
};

// The columns a line shows: the long or the short last hit, or none.
struct SLayout {
  bool bShare;
  bool bDate;
  bool bShortDate;
  bool bPeriod = false;   // --since or --went-quiet
  bool bHistory = false;  // the per-day history's last two weeks
};
// Ordered from most to least shown: long date, day, no date, then no share either. Fit takes the
// first one that leaves enough room, so the order sets what is given up first.
constexpr std::array<SLayout, 4> kLayouts = {
    {{true, true, false}, {true, true, true}, {true, false, false}, {false, false, false}}};

SLine LineOf(const SReportRow& row) {
  SLine line;
  line.fields[kRank] = std::to_string(row.rank);
  if (row.count) line.fields[kCount] = std::to_string(*row.count);
  if (row.share) line.fields[kShare] = SharePercent(*row.share);
  if (row.mru) {
    // Trailing blanks would count towards the column width, so "27. Sep 2005 20:52:28 " is stored
    // without its last space.
    std::string strMru = TerminalText(*row.mru);
    while (!strMru.empty() && strMru.back() == ' ') strMru.pop_back();
    line.fields[kLastHit] = std::move(strMru);
  }
  // Needs the cleaned last hit field from above. An MRU without a readable date is cut to the
  // width of a day: "Invalid DateTime" becomes "Invalid D…", nine characters and the ellipsis.
  line.strShortDate =
      row.lastHit ? IsoDay(*row.lastHit) : CutToColumns(line.fields[kLastHit], kShortDateColumns);
  if (row.daysAgo) line.fields[kDays] = std::to_string(*row.daysAgo);
  if (row.periodHits) line.fields[kPeriod] = std::to_string(*row.periodHits);
  if (row.lastWeek) line.fields[kLastWeek] = std::to_string(*row.lastWeek);
  if (row.weekBefore) line.fields[kWeekBefore] = std::to_string(*row.weekBefore);
  line.strRule = TerminalText(row.rule);
  return line;
}

const std::string& Field(const SLine& line, std::size_t i, const SLayout& layout) {
  return i == kLastHit && layout.bShortDate ? line.strShortDate : line.fields[i];
}

bool Shows(std::size_t i, const SLayout& layout) {
  // Rank, count and days are in no condition here, so they stay in every layout.
  return (i != kShare || layout.bShare) && (i != kLastHit || layout.bDate) &&
         (i != kPeriod || layout.bPeriod) &&
         ((i != kLastWeek && i != kWeekBefore) || layout.bHistory);
}

// A table's heading line and one line per row.
std::vector<SLine> TableOf(const std::vector<SReportRow>& vecRows, const char* pszPeriod) {
  std::vector<SLine> vecLines;
  vecLines.reserve(vecRows.size() + 1);
  SLine heading;
  for (std::size_t i = 0; i < kFieldCount; ++i) heading.fields[i] = kHeadings[i];
  // The period column holds different things per report, so its heading comes from the caller and
  // replaces the default one.
  heading.fields[kPeriod] = pszPeriod;
  heading.strShortDate = kHeadings[kLastHit];
  heading.strRule = "Rule";
  // The heading is an ordinary line in first place, so it takes part in the width calculation and
  // no column gets narrower than its title.
  vecLines.push_back(heading);
  for (const SReportRow& row : vecRows) vecLines.push_back(LineOf(row));
  return vecLines;
}

// One set of columns for every table of a report, so that they line up.
struct SColumns {
  SLayout layout = kLayouts[0];
  std::array<std::size_t, kFieldCount> widths{};
  std::optional<std::size_t> nRuleColumns;  // nullopt: never cut
};

// Measures the widest text of each column over all tables, then tries the layouts in turn until
// the rule gets its room. Without nColumns the first layout stays and rules are not cut. If no
// layout leaves enough room, the last one tried is kept.
SColumns Fit(const std::vector<std::vector<SLine>>& vecTables, std::optional<std::size_t> nColumns,
             const SReport& report) {
  const bool bPeriod = report.settings.since || report.settings.nQuietDays;
  SColumns columns;
  columns.layout.bPeriod = bPeriod;
  columns.layout.bHistory = report.bHistory;
  std::size_t nShortDate = 0;
  std::size_t nLongestRule = 0;
  for (const std::vector<SLine>& vecLines : vecTables) {
    for (const SLine& line : vecLines) {
      for (std::size_t i = 0; i < kFieldCount; ++i) {
        columns.widths[i] = std::max(columns.widths[i], CodePoints(line.fields[i]));
      }
      nShortDate = std::max(nShortDate, CodePoints(line.strShortDate));
      if (nColumns) nLongestRule = std::max(nLongestRule, CodePoints(line.strRule));
    }
  }
  if (!nColumns) return columns;

  // Short rules ask for less: if the longest has 13 characters, 13 columns are enough and the long
  // date may stay.
  const std::size_t nWanted = std::min(nLongestRule, kRuleRoom);
  std::size_t nRuleColumns = 0;
  for (SLayout candidate : kLayouts) {
    candidate.bPeriod = bPeriod;
    candidate.bHistory = report.bHistory;
    std::size_t nUsed = 0;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!Shows(i, candidate)) continue;
      // The 2 is the gap that AppendTable writes after each shown column.
      nUsed += (i == kLastHit && candidate.bShortDate ? nShortDate : columns.widths[i]) + 2;
    }
    columns.layout = candidate;
    // Unsigned arithmetic: without the test, a terminal narrower than the columns would give a
    // huge room instead of 0.
    nRuleColumns = *nColumns > nUsed ? *nColumns - nUsed : 0;
    if (nRuleColumns >= nWanted) break;
  }
  // AppendTable pads the short dates by this width, so it must be their own maximum and not that
  // of the long form.
  if (columns.layout.bShortDate) columns.widths[kLastHit] = nShortDate;
  // With the minimum applied, lines can be wider than a very narrow terminal.
  columns.nRuleColumns = std::max(nRuleColumns, kRuleMinimum);
  return columns;
}

void AppendTable(std::string& strOut, const std::vector<SLine>& vecLines, const SColumns& columns) {
  for (const SLine& line : vecLines) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!Shows(i, columns.layout)) continue;
      const std::string& strField = Field(line, i, columns.layout);
      // The width must not be below the field's length, or the unsigned difference wraps around.
      // Fit guarantees this for lines it has measured. "977" in a column of 5 gets two spaces,
      // here put in front.
      const std::string pad(columns.widths[i] - CodePoints(strField), ' ');
      if (kRightAligned[i]) strOut += pad;
      strOut += strField;
      if (!kRightAligned[i]) strOut += pad;
      strOut += "  ";
    }
    strOut +=
        columns.nRuleColumns ? CutToColumns(line.strRule, *columns.nRuleColumns) : line.strRule;
    strOut += '\n';
  }
}

}  // namespace

std::string TextReport(const SReport& report, std::optional<std::size_t> nColumns) {
  std::string strOut;
  const SReportSettings& settings = report.settings;
  const char* pszPeriod = settings.nQuietDays ? "Before" : "Period";
  if (settings.nQuietDays) {
    const std::string strDays = std::to_string(*settings.nQuietDays);
    strOut += "Rules with hits in the " + strDays + " days before the last " + strDays +
              " days up to " + IsoDay(settings.asOf) + " and none since, most hits first:\n";
    if (report.quiet.empty()) {
      strOut += "none\n";
    } else {
      const std::vector<std::vector<SLine>> vecTables = {TableOf(report.quiet, pszPeriod)};
      AppendTable(strOut, vecTables[0], Fit(vecTables, nColumns, report));
    }
  } else if (!settings.nStaleDays) {
    if (settings.since) {
      // until is read on the strength of since alone, so the two must be set together.
      strOut += "Rules by their hits from " + IsoDay(*settings.since) + " to " +
                IsoDay(*settings.until) + ":\n";
    }
    if (report.top.empty()) {
      strOut += "No rules in the table.\n";
    } else {
      const std::vector<std::vector<SLine>> vecTables = {TableOf(report.top, pszPeriod)};
      AppendTable(strOut, vecTables[0], Fit(vecTables, nColumns, report));
    }
  } else {
    // Both tables are built before fitting so that one set of columns serves both. An empty one
    // still holds its heading line, which adds no more than the other table's heading does.
    const std::vector<std::vector<SLine>> vecTables = {TableOf(report.stale, pszPeriod),
                                                       TableOf(report.apart, pszPeriod)};
    const SColumns columns = Fit(vecTables, nColumns, report);
    strOut += "Rules without a hit for more than " + std::to_string(*settings.nStaleDays) +
              " days before " + IsoDay(settings.asOf) + ", oldest first:\n";
    if (report.stale.empty()) {
      strOut += "none\n";
    } else {
      AppendTable(strOut, vecTables[0], columns);
    }
    if (!report.apart.empty()) {
      strOut += "\nRules whose last hit or count cannot be read:\n";
      AppendTable(strOut, vecTables[1], columns);
    }
  }
  // Appended piece by piece: "\n" + std::to_string(...) draws a false
  // -Wrestrict warning from mingw's g++ 12.
  strOut += '\n';
  // The totals come from the report and not from the rows listed, so they do not shrink when a
  // list is shortened.
  strOut += std::to_string(report.ruleCount);
  strOut += report.ruleCount == 1 ? " rule, " : " rules, ";
  strOut += std::to_string(report.totalHits);
  strOut += report.totalHits == 1 ? " hit" : " hits";
  if (settings.nQuietDays && report.quiet.size() < report.quietCount) {
    strOut += "; the first " + std::to_string(report.quiet.size()) + " of " +
              std::to_string(report.quietCount) + " gone quiet shown";
  }
  // Only the main list is compared with ruleCount; the quiet and stale lists have totals of their
  // own, since they hold just a part of the rules.
  if (!settings.nStaleDays && !settings.nQuietDays && report.top.size() < report.ruleCount) {
    strOut += "; the first " + std::to_string(report.top.size()) + " shown";
  }
  if (settings.nStaleDays && report.stale.size() < report.staleCount) {
    strOut += "; the " + std::to_string(report.stale.size()) + " oldest of " +
              std::to_string(report.staleCount) + " without a hit shown";
  }
  strOut += ".\n";
  return strOut;
}
