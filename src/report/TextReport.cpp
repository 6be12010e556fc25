#include "report/TextReport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "report/ReportFields.h"
#include "report/SafeText.h"

namespace {

constexpr std::size_t kFieldCount = 5;  // the columns before the rule
constexpr std::array<const char*, kFieldCount> kHeadings = {"#", "Count", "Share", "Last hit",
                                                            "Days"};
constexpr std::array<bool, kFieldCount> kRightAligned = {true, true, true, false, true};

struct SLine {
  std::array<std::string, kFieldCount> fields;
  std::string strRule;
};

SLine LineOf(const SReportRow& row) {
  SLine line;
  line.fields[0] = std::to_string(row.rank);
  if (row.count) line.fields[1] = std::to_string(*row.count);
  if (row.share) line.fields[2] = SharePercent(*row.share);
  if (row.mru) {
    std::string strMru = TerminalText(*row.mru);
    while (!strMru.empty() && strMru.back() == ' ') strMru.pop_back();
    line.fields[3] = std::move(strMru);
  }
  if (row.daysAgo) line.fields[4] = std::to_string(*row.daysAgo);
  line.strRule = TerminalText(row.rule);
  return line;
}

void AppendTable(std::string& strOut, const std::vector<const SReportRow*>& vecRows,
                 std::optional<std::size_t> nColumns) {
  std::vector<SLine> vecLines;
  vecLines.reserve(vecRows.size() + 1);
  SLine heading;
  for (std::size_t i = 0; i < kFieldCount; ++i) heading.fields[i] = kHeadings[i];
  heading.strRule = "Rule";
  vecLines.push_back(heading);
  for (const SReportRow* pRow : vecRows) vecLines.push_back(LineOf(*pRow));

  std::array<std::size_t, kFieldCount> widths{};
  for (const SLine& line : vecLines) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      widths[i] = std::max(widths[i], CodePoints(line.fields[i]));
    }
  }
  std::size_t nRuleColumns = 0;
  if (nColumns) {
    std::size_t nUsed = 0;
    for (const std::size_t n : widths) nUsed += n + 2;
    // Keep at least a few characters of the rule even on a narrow terminal.
    nRuleColumns = *nColumns > nUsed + 8 ? *nColumns - nUsed : 8;
  }
  for (const SLine& line : vecLines) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      const std::string pad(widths[i] - CodePoints(line.fields[i]), ' ');
      if (kRightAligned[i]) strOut += pad;
      strOut += line.fields[i];
      if (!kRightAligned[i]) strOut += pad;
      strOut += "  ";
    }
    strOut += nColumns ? CutToColumns(line.strRule, nRuleColumns) : line.strRule;
    strOut += '\n';
  }
}

std::vector<const SReportRow*> Pointers(const std::vector<SReportRow>& vecRows) {
  std::vector<const SReportRow*> vecOut;
  vecOut.reserve(vecRows.size());
  for (const SReportRow& row : vecRows) vecOut.push_back(&row);
  return vecOut;
}

}  // namespace

std::string TextReport(const SReport& report, std::optional<std::size_t> nColumns) {
  std::string strOut;
  const SReportSettings& settings = report.settings;
  if (!settings.nStaleDays) {
    if (report.top.empty()) {
      strOut += "No rules in the table.\n";
    } else {
      AppendTable(strOut, Pointers(report.top), nColumns);
    }
  } else {
    strOut += "Rules without a hit for more than " + std::to_string(*settings.nStaleDays) +
              " days before " + IsoDay(settings.asOf) + ", oldest first:\n";
    if (report.stale.empty()) {
      strOut += "none\n";
    } else {
      AppendTable(strOut, Pointers(report.stale), nColumns);
    }
    if (!report.apart.empty()) {
      strOut += "\nRules whose last hit or count cannot be read:\n";
      AppendTable(strOut, Pointers(report.apart), nColumns);
    }
  }
  strOut += "\n" + std::to_string(report.ruleCount) +
            (report.ruleCount == 1 ? " rule, " : " rules, ") + std::to_string(report.totalHits) +
            (report.totalHits == 1 ? " hit" : " hits");
  if (!settings.nStaleDays && settings.nTop && report.top.size() < report.ruleCount) {
    strOut += "; the first " + std::to_string(report.top.size()) + " shown";
  }
  strOut += ".\n";
  return strOut;
}
