#include "report/CsvReport.h"

#include "report/ReportFields.h"
#include "report/SafeText.h"

std::string CsvReport(const SReport& report) {
  std::string strOut = "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list\r\n";
  strOut.reserve(report.top.size() * 130 + (report.stale.size() + report.apart.size()) * 130);
  for (const SListedRow& listed : ListedRows(report)) {
    const SReportRow& row = *listed.pRow;
    strOut += std::to_string(row.rank);
    strOut += ',';
    strOut += CsvField(row.rule);
    strOut += ',';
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
    strOut += "\r\n";
  }
  return strOut;
}
