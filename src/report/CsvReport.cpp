/*
 * Writes the header line and then one record for each row that ListedRows gives, all into one
 * string. The header and the records test the same two flags, so a column added to one needs its
 * field at the same place in the other.
 */
#include "report/CsvReport.h"

#include "report/ReportFields.h"
#include "report/SafeText.h"

std::string CsvReport(const SReport& report) {
  // With the history, its columns follow the ones every report has.
  const bool bPeriod = report.settings.since || report.settings.nQuietDays;
  std::string strOut = "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list";
  if (report.bHistory) strOut += ",hits_last_7_days,hits_previous_7_days";
  if (bPeriod) strOut += ",hits_in_period";
  strOut += "\r\n";
  strOut.reserve(report.top.size() * 130 + (report.stale.size() + report.apart.size()) * 130);
  for (const SListedRow& listed : ListedRows(report)) {
    const SReportRow& row = *listed.pRow;
    strOut += std::to_string(row.rank);
    strOut += ',';
    // A rule is free text and may need quoting; the numbers beside it are appended directly.
    strOut += CsvField(row.rule);
    strOut += ',';
    // The comma follows even when the value is missing, so the later fields keep their places.
    if (row.count) strOut += std::to_string(*row.count);
    strOut += ',';
    if (row.share) strOut += ShareNumber(*row.share);
    strOut += ',';
    if (row.mru) strOut += CsvField(*row.mru);
    strOut += ',';
    strOut += row.LastHitIso();
    strOut += ',';
    if (row.daysAgo) strOut += std::to_string(*row.daysAgo);
    strOut += ',';
    strOut += listed.strList;
    if (report.bHistory) {
      strOut += ',';
      strOut += std::to_string(row.lastWeek.value_or(0));
      strOut += ',';
      strOut += std::to_string(row.weekBefore.value_or(0));
    }
    if (bPeriod) {
      strOut += ',';
      strOut += std::to_string(row.periodHits.value_or(0));
    }
    strOut += "\r\n";
  }
  return strOut;
}
