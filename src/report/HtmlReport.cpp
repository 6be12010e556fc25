/*
 * Builds a single HTML page from a finished report: totals, hits per day, a bar chart of the top
 * rules, and up to four tables. HtmlReport appends the sections to one string in page order, and
 * the Append helpers write at its end. Each table also adds style rules to a second string,
 * because its columns depend on the report; that string goes into the head once the last table is
 * written. Rule texts, last hits and the context's texts pass through HtmlText before they join
 * the markup, while numbers and fixed labels go in directly.
 */
#include "report/HtmlReport.h"

#include <algorithm>
#include <cstdio>

#include "report/ReportFields.h"
#include "report/SafeText.h"

namespace {

// Limits a chart label only; the table shows the whole rule.
constexpr std::size_t kLabelCharacters = 48;
// Room for one bar in the chart: the label takes 0 to 20, the bar 22 to 38, and the remaining 8
// separate it from the next label.
constexpr int kRowHeight = 46;
// The chart shows at most this many bars; the table below it lists all the
// rules of the top list.
constexpr std::size_t kChartBars = 20;

// The content policy allows inline styles and nothing else, so a script, font or image added to
// the page would not load. HtmlReport looks for the closing style tag in this text to place the
// tables' rules, so it must remain.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>Filter rules: Zelbrun report</title>
<style>
:root { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
  color: #1c232b; background: #fff; line-height: 1.45; }
body { margin: 0 auto; max-width: 64rem; padding: 1rem 1.25rem 2rem; }
h1 { font-size: 1.6rem; margin: .5rem 0 .25rem; }
h2 { font-size: 1.2rem; margin: 2rem 0 .6rem; }
p.meta { color: #56606b; margin: 0 0 1rem; overflow-wrap: anywhere; }
.totals { display: grid; grid-template-columns: repeat(auto-fit, minmax(9.5rem, 1fr)); gap: .6rem;
  margin: 0; }
.totals div { background: #eef3f8; border-radius: .5rem; padding: .55rem .8rem; }
.totals dt { color: #56606b; font-size: .85rem; }
.totals dd { margin: 0; font-size: 1.45rem; font-weight: 600; font-variant-numeric: tabular-nums; }
svg.chart { display: block; width: 100%; }
svg .label { font-size: 14px; line-height: 20px; color: #1c232b; white-space: nowrap;
  overflow: hidden; text-overflow: ellipsis; }
svg .value { font-size: 12px; fill: #56606b; }
svg .track { fill: #eef3f8; }
svg .bar { fill: #2b6cb0; }
svg.days { display: block; width: 100%; height: 10rem; background: #f6f8fb; }
svg .day { fill: #2b6cb0; }
svg .base { stroke: #56606b; stroke-width: 1; }
p.axis { display: flex; justify-content: space-between; color: #56606b; font-size: .85rem;
  margin: .2rem 0 0; }
svg.spark { display: block; width: 6rem; height: 1.4rem; }
svg.spark polyline { fill: none; stroke: #2b6cb0; stroke-width: 1.5; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; font-size: .95rem; }
th, td { text-align: left; padding: .35rem .5rem; border-bottom: 1px solid #dbe2ea;
  vertical-align: top; }
th { font-weight: 600; color: #56606b; white-space: nowrap; }
.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.rule { min-width: 12rem; }
svg .inside { font-size: 12px; fill: #fff; }
.rule div { max-height: 7.5em; overflow: auto; overflow-wrap: anywhere; white-space: pre-wrap; }
p.none, p.note, p.daynote { color: #56606b; }
footer { margin-top: 2rem; color: #56606b; font-size: .85rem; }
@media (max-width: 36rem) {
  body { padding: .75rem; }
  h1 { font-size: 1.35rem; }
  /* Each row a small card: rank and rule on one line, the figures below. */
  thead { display: none; }
  tr { display: flex; flex-wrap: wrap; gap: .15rem .9rem; padding: .5rem 0;
    border-bottom: 1px solid #dbe2ea; }
  td { display: block; border: 0; padding: 0; text-align: left; }
  td.rank { flex: 0 0 2.2rem; color: #56606b; }
  td.rank::before { content: "#"; }
  td.rule { flex: 1 1 calc(100% - 3.5rem); min-width: 0; font-weight: 600; }
  td:empty { display: none; }
}
</style>
</head>
<body>
)";

// Gives two decimals without a percent sign, which callers add for widths and leave off for plain
// coordinates: 33.333 becomes 33.33. SVG and CSS need the dot that the "C" numeric locale gives.
std::string Percent(double d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", d);
  return buffer;
}

// The bars of the first kChartBars rules with a count.
std::vector<const SReportRow*> ChartRows(const std::vector<SReportRow>& vecRows) {
  // The pointers lead into vecRows, which must outlive the result and not change meanwhile.
  std::vector<const SReportRow*> vecBars;
  for (const SReportRow& row : vecRows) {
    if (vecBars.size() == kChartBars) break;
    // A row without a count is passed over and takes none of the places, so a later row can fill
    // it.
    if (row.count) vecBars.push_back(&row);
  }
  return vecBars;
}

// Draws a label, a track, a bar and a count for each row. Every row must have a count, since it is
// read without a check; ChartRows picks only such rows.
void AppendChart(std::string& strOut, const std::vector<const SReportRow*>& vecBars) {
  std::int64_t nMax = 0;
  for (const SReportRow* pRow : vecBars) nMax = std::max(nMax, *pRow->count);
  if (vecBars.empty()) {
    strOut += "<p class=\"none\">No rule has a count to show.</p>\n";
    return;
  }
  // For 20 bars this is 20 * 46 + 4 = 924. The chart has no viewBox, so heights are pixels while
  // the widths in percent follow the page.
  const int nHeight = static_cast<int>(vecBars.size()) * kRowHeight + 4;
  strOut += "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"" +
            std::to_string(nHeight) + "\" role=\"img\" aria-label=\"Hits of the top " +
            std::to_string(vecBars.size()) + " rules\">\n";
  int nY = 0;
  for (const SReportRow* pRow : vecBars) {
    // With a highest count of 200, a count of 50 gives 72 * 50 / 200 = 18.00%. A zero or negative
    // count gives a bar of length 0, as SVG allows no negative width, and the test of nMax keeps
    // the division away from zero.
    const std::int64_t nCount = *pRow->count;
    // The bar takes at most 72% of the width; its count stands after it.
    const double dLength = nMax > 0 && nCount > 0
                               ? 72.0 * static_cast<double>(nCount) / static_cast<double>(nMax)
                               : 0.0;
    std::string strValue = std::to_string(nCount);
    if (pRow->share) strValue += " (" + SharePercent(*pRow->share) + ")";
    // The label is an HTML box in the chart, so that a label wider than a
    // phone ends in an ellipsis (SVG text would be cut at the edge).
    strOut += "<g><foreignObject x=\"0\" y=\"" + std::to_string(nY) +
              "\" width=\"100%\" height=\"20\"><div class=\"label\">" + std::to_string(pRow->rank) +
              ". " + HtmlText(CutToColumns(ValidUtf8(pRow->rule), kLabelCharacters)) +
              "</div></foreignObject>";
    // SVG paints in document order, so the track has to come before the bar that covers it, and
    // the count after both.
    strOut += "<rect class=\"track\" x=\"0\" y=\"" + std::to_string(nY + 22) +
              "\" width=\"72%\" height=\"16\" rx=\"3\"/>";
    strOut += "<rect class=\"bar\" x=\"0\" y=\"" + std::to_string(nY + 22) + "\" width=\"" +
              Percent(dLength) + "%\" height=\"16\" rx=\"3\" data-count=\"" +
              std::to_string(nCount) + "\"/>";
    // A long bar carries its count inside, so that it fits on a phone too.
    if (dLength >= 40.0) {
      // The text ends 1% before the bar does: a bar of 72% has its count end at 71.00%.
      strOut += "<text class=\"inside\" x=\"" + Percent(dLength - 1.0) +
                "%\" text-anchor=\"end\" y=\"" + std::to_string(nY + 35) + "\">" + strValue +
                "</text></g>\n";
    } else {
      // Here the text starts 1% past the bar: a bar of 18% has its count begin at 19.00%.
      strOut += "<text class=\"value\" x=\"" + Percent(dLength + 1.0) + "%\" y=\"" +
                std::to_string(nY + 35) + "\">" + strValue + "</text></g>\n";
    }
    nY += kRowHeight;
  }
  strOut += "</svg>\n";
}

// All hits per day as bars, one per day of the chart, a day without hits as
// a bar of no height on the base line. The SVG stretches to the page's
// width; the dates stand below it as text.
void AppendDayChart(std::string& strOut, const SReport& report) {
  const std::vector<std::int64_t>& vecHits = report.dayHits;
  // Without days the whole section is left out, heading included. This also keeps size() - 1 below
  // from wrapping around.
  if (vecHits.empty()) return;
  std::int64_t nMax = 0;
  for (const std::int64_t nHits : vecHits) nMax = std::max(nMax, nHits);
  const std::string strFirst = IsoDay(report.chartFirst);
  // The first day counts too, hence the minus one: 30 entries that start on 1 June end on 30 June.
  const std::string strLast =
      IsoDay(CDateTimeValue(report.chartFirst.GetDays() + static_cast<double>(vecHits.size() - 1),
                            report.chartFirst.GetStatus()));
  strOut += "<h2>Hits per day</h2>\n<p class=\"daynote\">All rules, " + strFirst + " to " +
            strLast + " (" + std::to_string(vecHits.size()) + " days, at most " +
            std::to_string(nMax) + " a day); a day without hits shows as zero.</p>\n";
  const std::string strWidth = std::to_string(vecHits.size());
  // The viewBox is one unit wide per day and 100 units high. Both directions stretch
  // independently, so more days make narrower bars and not a wider page.
  strOut += "<svg class=\"days\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + strWidth +
            " 100\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"Hits per day from " +
            strFirst + " to " + strLast + "\">\n";
  for (std::size_t i = 0; i < vecHits.size(); ++i) {
    // The highest day reaches 98 of the 100 units, which leaves a little room above it. With a
    // maximum of 50, a day of 25 hits gets a height of 49.00 and starts at y 51.00, because y
    // grows downwards.
    const double dHeight =
        nMax > 0 ? 98.0 * static_cast<double>(vecHits[i]) / static_cast<double>(nMax) : 0.0;
    const std::string strDay = IsoDay(CDateTimeValue(
        report.chartFirst.GetDays() + static_cast<double>(i), report.chartFirst.GetStatus()));
    // The text ".1" after the index makes the x position: day 3 runs from 3.1 to 3.9, which leaves
    // a gap of 0.2 to the next bar.
    strOut += "<rect class=\"day\" x=\"" + std::to_string(i) + ".1\" y=\"" +
              Percent(100.0 - dHeight) + "\" width=\"0.8\" height=\"" + Percent(dHeight) +
              "\" data-day=\"" + strDay + "\" data-hits=\"" + std::to_string(vecHits[i]) +
              "\"><title>" + strDay + ": " + std::to_string(vecHits[i]) + "</title></rect>\n";
  }
  // The stretched viewBox would also distort the line's thickness; the vector effect keeps it
  // even.
  strOut += "<line class=\"base\" x1=\"0\" y1=\"100\" x2=\"" + strWidth +
            "\" y2=\"100\" vector-effect=\"non-scaling-stroke\"/>\n</svg>\n";
  strOut += "<p class=\"axis\"><span>" + strFirst + "</span><span>" + strLast + "</span></p>\n";
}

// A rule's hits per day as a small line, scaled to its own highest day.
std::string Sparkline(const std::vector<std::int64_t>& vecHits) {
  std::int64_t nMax = 0;
  for (const std::int64_t nHits : vecHits) nMax = std::max(nMax, nHits);
  // The points stand at 0 to size() - 1, so 7 days need a width of 6. One day or none still gets
  // 1, because a viewBox of width 0 would not be drawn.
  const std::size_t nWidth = vecHits.size() > 1 ? vecHits.size() - 1 : 1;
  std::string strPoints;
  std::string strData;
  for (std::size_t i = 0; i < vecHits.size(); ++i) {
    // y runs from 19 for no hits up to 1 for the highest day, which keeps the stroke inside the 20
    // units. Half of the maximum gives 19 - 9 = 10.00.
    const double dY =
        nMax > 0 ? 19.0 - 18.0 * static_cast<double>(vecHits[i]) / static_cast<double>(nMax) : 19.0;
    if (i > 0) {
      strPoints += ' ';
      strData += ',';
    }
    strPoints += std::to_string(i) + "," + Percent(dY);
    strData += std::to_string(vecHits[i]);
  }
  return "<svg class=\"spark\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         std::to_string(nWidth) +
         " 20\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"Hits per day\">"
         "<polyline points=\"" +
         strPoints + "\" data-hits=\"" + strData +
         "\" vector-effect=\"non-scaling-stroke\"/></svg>";
}

// The columns after rank and rule of one table: their heading and whether
// they hold a number (right-aligned) or a date.
enum class ECell { Number, Date, Daily };
// The label goes unescaped into the table heading and into a quoted CSS string, so it must hold no
// quote, backslash or markup character.
struct SColumn {
  std::string strLabel;
  ECell eCell;
};

// The order here is the order in which AppendTable writes its cells. A column added, moved or made
// conditional here needs the same change there, or values end up under the wrong heading.
std::vector<SColumn> ColumnsOf(const SReport& report, const std::vector<SReportRow>& vecRows,
                               bool bShare) {
  std::vector<SColumn> vecColumns = {{"Count", ECell::Number}};
  if (bShare) vecColumns.push_back({"Share", ECell::Number});
  vecColumns.push_back({"Last hit", ECell::Date});
  vecColumns.push_back({"Days ago", ECell::Number});
  if (report.settings.since || report.settings.nQuietDays) {
    // With both settings given, the quiet days decide the heading.
    vecColumns.push_back(
        {report.settings.nQuietDays ? "Hits before" : "Hits in period", ECell::Number});
  }
  if (report.bHistory) {
    vecColumns.push_back({"7 days", ECell::Number});
    vecColumns.push_back({"7 before", ECell::Number});
  }
  // One row with daily hits is enough for the column. It has to stay the last one, because
  // AppendTable looks only at the last column to learn whether it exists.
  if (std::any_of(vecRows.begin(), vecRows.end(),
                  [](const SReportRow& row) { return !row.daily.empty(); })) {
    vecColumns.push_back({"Per day", ECell::Daily});
  }
  return vecColumns;
}

// The style of a table's cells by their place, so that the many cells of a
// long table carry no attributes: numbers right-aligned, and on a phone each
// figure labelled with its heading.
std::string ColumnStyle(const char* pszList, const std::vector<SColumn>& vecColumns) {
  std::string strWide;
  std::string strPhone;
  for (std::size_t i = 0; i < vecColumns.size(); ++i) {
    // nth-child counts from 1, and rank and rule take the first two places, so the column at index
    // 0 is cell 3.
    const std::string strCell = std::string("table[data-list=\"") + pszList + "\"] td:nth-child(" +
                                std::to_string(i + 3) + ")";
    const SColumn& column = vecColumns[i];
    if (column.eCell == ECell::Number) {
      strWide += strCell +
                 " { text-align: right; font-variant-numeric: tabular-nums; "
                 "white-space: nowrap; }\n";
    } else if (column.eCell == ECell::Date) {
      strWide += strCell + " { white-space: nowrap; }\n";
    }
    if (column.eCell != ECell::Daily) {
      // An empty cell does not show its label alone, since the head hides empty cells at this
      // width.
      strPhone += "  " + strCell + " { text-align: left; font-size: .85rem; }\n  " + strCell +
                  "::before { content: \"" + column.strLabel + " \"; color: #56606b; }\n";
    }
  }
  // Both sets use the same selectors, so the left alignment for phones wins over the right
  // alignment only because it comes later. The width must match the one in kHead, where the rows
  // turn into cards.
  return strWide + "@media (max-width: 36rem) {\n" + strPhone + "}\n";
}

// Appends the table to strOut and its cell styles to strStyle. pszList links the two through
// data-list and must differ between the tables of a page, as the same cell number can mean another
// column in each.
void AppendTable(std::string& strOut, std::string& strStyle, const SReport& report,
                 const std::vector<SReportRow>& vecRows, const char* pszList, bool bShare) {
  const std::vector<SColumn> vecColumns = ColumnsOf(report, vecRows, bShare);
  strStyle += ColumnStyle(pszList, vecColumns);
  const bool bPeriod = report.settings.since || report.settings.nQuietDays;
  // back() has an element here, since ColumnsOf starts with the Count column in every case.
  const bool bDaily = vecColumns.back().eCell == ECell::Daily;
  strOut += "<div class=\"scroll\"><table data-list=\"";
  strOut += pszList;
  strOut += "\">\n<thead><tr><th class=\"num\">#</th><th>Rule</th>";
  for (const SColumn& column : vecColumns) {
    strOut += column.eCell == ECell::Number ? "<th class=\"num\">" : "<th>";
    strOut += column.strLabel;
    strOut += "</th>";
  }
  strOut += "</tr></thead>\n<tbody>\n";
  // Cells end where the next begins (HTML needs no </td>); a row ends with
  // </tr>, so that an empty last cell stays empty.
  auto Cell = [&](const std::optional<std::int64_t>& n) {
    strOut += "<td>";
    // A missing value leaves the cell empty, so that it can be told from a stored 0.
    if (n) strOut += std::to_string(*n);
  };
  for (const SReportRow& row : vecRows) {
    strOut += "<tr><td class=\"num rank\">";
    strOut += std::to_string(row.rank);
    strOut += "<td class=\"rule\"><div>";
    strOut += HtmlText(row.rule);
    strOut += "</div>";
    Cell(row.count);
    if (bShare) {
      // The cell is opened even for a row without a share; otherwise its later cells would move
      // one place to the left and take the wrong styles.
      strOut += "<td>";
      if (row.share) strOut += SharePercent(*row.share);
    }
    strOut += "<td>";
    if (row.mru) strOut += HtmlText(*row.mru);
    Cell(row.daysAgo);
    if (bPeriod) Cell(row.periodHits);
    if (report.bHistory) {
      Cell(row.lastWeek);
      Cell(row.weekBefore);
    }
    if (bDaily) {
      // A row without daily hits still gets its cell, which stays empty.
      strOut += "<td class=\"daily\">";
      if (!row.daily.empty()) strOut += Sparkline(row.daily);
    }
    strOut += "</tr>\n";
  }
  strOut += "</tbody></table></div>\n";
}

// Neither the label nor the value is escaped here, so callers pass only numbers and fixed words.
void AppendTotal(std::string& strOut, const char* pszLabel, const std::string& strValue) {
  strOut += "<div><dt>";
  strOut += pszLabel;
  strOut += "</dt><dd>" + strValue + "</dd></div>\n";
}

}  // namespace

std::string HtmlReport(const SReport& report, const SHtmlContext& context) {
  const SReportSettings& settings = report.settings;
  const std::string strDays = std::to_string(settings.nStaleDays.value_or(0));
  std::string strOut = kHead;
  std::string strStyle;  // the tables' own, placed into the head at the end
  strOut += "<h1>Filter rules</h1>\n<p class=\"meta\">" + HtmlText(context.strDatabase) +
            " &middot; made " + HtmlText(context.strMadeAt) + " &middot; days counted to " +
            IsoDay(settings.asOf) + "</p>\n";

  strOut += "<dl class=\"totals\">\n";
  AppendTotal(strOut, "Rules", std::to_string(report.ruleCount));
  AppendTotal(strOut, "Hits", std::to_string(report.totalHits));
  // The joined label is a temporary that lives until the call returns, which is enough because
  // AppendTotal copies it.
  AppendTotal(strOut, ("No hit for over " + strDays + " days").c_str(),
              std::to_string(report.staleCount));
  AppendTotal(strOut, "Last hit or count unreadable", std::to_string(report.apart.size()));
  strOut += "</dl>\n";

  AppendDayChart(strOut, report);
  strOut += "<h2>Rules by hits</h2>\n";
  if (report.top.empty()) {
    strOut += "<p class=\"none\">No rules in the table.</p>\n";
  } else {
    const std::vector<const SReportRow*> vecBars = ChartRows(report.top);
    // Compares the bars with the rows that have a count, not with all rows, so the note speaks of
    // the chart only when bars were left out for the limit. With 45 counted rows and 20 bars it
    // names the top 20; with 12 counted rows all 12 are drawn and only the table is described.
    const std::size_t nCounted = static_cast<std::size_t>(std::count_if(
        report.top.begin(), report.top.end(), [](const SReportRow& row) { return row.count; }));
    // ruleCount can exceed the rows listed: 100 rows of 2500 read "the first 100 of 2500 rules".
    const std::string strTable = report.top.size() < report.ruleCount
                                     ? "the first " + std::to_string(report.top.size()) + " of " +
                                           std::to_string(report.ruleCount) + " rules"
                                     : "all " + std::to_string(report.ruleCount) + " rules";
    const std::string strNote = nCounted > vecBars.size()
                                    ? "The chart shows the top " + std::to_string(vecBars.size()) +
                                          "; the table lists " + strTable + "."
                                    : "The table lists " + strTable + ".";
    strOut += "<p class=\"note\">" + strNote + "</p>\n";
    AppendChart(strOut, vecBars);
    AppendTable(strOut, strStyle, report, report.top, "top", true);
  }
  if (settings.nQuietDays) {
    const std::string strQuiet = std::to_string(*settings.nQuietDays);
    strOut += "<h2>Gone quiet: hits in the " + strQuiet + " days before the last " + strQuiet +
              " days, none since</h2>\n";
    if (report.quiet.empty()) {
      strOut += "<p class=\"none\">None.</p>\n";
    } else {
      // The note appears only for a shortened list: 10 rows out of 37 read "The first 10 of 37."
      if (report.quiet.size() < report.quietCount) {
        strOut += "<p class=\"note\">The first " + std::to_string(report.quiet.size()) + " of " +
                  std::to_string(report.quietCount) + ".</p>\n";
      }
      // Only the top table has a Share column, so this one and those below pass false.
      AppendTable(strOut, strStyle, report, report.quiet, "quiet", false);
    }
  }

  strOut += "<h2>No hit for more than " + strDays + " days, oldest first</h2>\n";
  if (report.stale.empty()) {
    strOut += "<p class=\"none\">None.</p>\n";
  } else {
    if (report.stale.size() < report.staleCount) {
      strOut += "<p class=\"note\">The " + std::to_string(report.stale.size()) + " oldest of " +
                std::to_string(report.staleCount) + ".</p>\n";
    }
    AppendTable(strOut, strStyle, report, report.stale, "stale", false);
  }
  // This section disappears when it has no rows, whereas the stale list above says "None."
  if (!report.apart.empty()) {
    strOut += "<h2>Last hit or count cannot be read</h2>\n";
    AppendTable(strOut, strStyle, report, report.apart, "apart", false);
  }
  strOut +=
      "<footer>Made by zelbrun-report. Counts as stored in the table Hitbook; "
      "last hits as the log wrote them.</footer>\n</body>\n</html>\n";
  // Has to wait until every table has added its rules. The search finds the tag in kHead, which
  // begins strOut, so nothing in the body can be matched first, and the tables' rules land behind
  // the general ones.
  strOut.insert(strOut.find("</style>"), strStyle);
  return strOut;
}
