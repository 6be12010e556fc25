#include "report/JsonReport.h"

#include "report/ReportFields.h"
#include "report/SafeText.h"

std::string JsonReport(const SReport& report) {
  const std::vector<SListedRow> vecRows = ListedRows(report);
  if (vecRows.empty()) return "[]\n";
  const bool bPeriod = report.settings.since || report.settings.nQuietDays;
  std::string strOut = "[\n";
  strOut.reserve(vecRows.size() * 220);
  bool bFirst = true;
  for (const SListedRow& listed : vecRows) {
    const SReportRow& row = *listed.pRow;
    strOut += bFirst ? "  {" : ",\n  {";
    bFirst = false;
    strOut += "\"rank\": " + std::to_string(row.rank);
    strOut += ", \"rule\": " + JsonString(row.rule);
    strOut += ", \"count\": " + (row.count ? std::to_string(*row.count) : std::string("null"));
    strOut += ", \"share\": " + (row.share ? ShareNumber(*row.share) : std::string("null"));
    strOut += ", \"last_hit\": " + (row.mru ? JsonString(*row.mru) : std::string("null"));
    strOut += ", \"last_hit_iso\": " +
              (row.lastHit ? "\"" + row.LastHitIso() + "\"" : std::string("null"));
    strOut +=
        ", \"days_ago\": " + (row.daysAgo ? std::to_string(*row.daysAgo) : std::string("null"));
    strOut += ", \"list\": \"" + std::string(listed.strList) + "\"";
    if (report.bHistory) {
      strOut += ", \"hits_last_7_days\": " + std::to_string(row.lastWeek.value_or(0));
      strOut += ", \"hits_previous_7_days\": " + std::to_string(row.weekBefore.value_or(0));
    }
    if (bPeriod) strOut += ", \"hits_in_period\": " + std::to_string(row.periodHits.value_or(0));
    strOut += "}";
  }
  strOut += "\n]\n";
  return strOut;
}
