#include "report/ReportFields.h"

#include <charconv>
#include <cstdio>

std::vector<SListedRow> ListedRows(const SReport& report) {
  std::vector<SListedRow> vecRows;
  if (report.settings.nQuietDays) {
    vecRows.reserve(report.quiet.size());
    for (const SReportRow& row : report.quiet) vecRows.push_back({&row, "quiet"});
    return vecRows;
  }
  if (!report.settings.nStaleDays) {
    vecRows.reserve(report.top.size());
    for (const SReportRow& row : report.top) vecRows.push_back({&row, "top"});
    return vecRows;
  }
  vecRows.reserve(report.stale.size() + report.apart.size());
  for (const SReportRow& row : report.stale) vecRows.push_back({&row, "stale"});
  for (const SReportRow& row : report.apart) vecRows.push_back({&row, "apart"});
  return vecRows;
}

std::string ShareNumber(double dShare) {
  char buffer[32];
  const auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, dShare);
  return ec == std::errc() ? std::string(buffer, p) : std::string("0");
}

std::string SharePercent(double dShare) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.1f%%", dShare * 100.0);
  return buffer;
}
