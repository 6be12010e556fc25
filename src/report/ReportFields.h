// ReportFields: the rows a report lists and their fields as text, shared by
// the writers so that every format says the same thing.
//
// Promises:
// - ListedRows gives, for a report without a stale selection, its top rows
//   (list "top"); with one, the stale rows (list "stale") and then the rows
//   listed apart (list "apart"); with --went-quiet the quiet rows (list
//   "quiet").
// - ShareNumber is the shortest decimal text that reads back as the same
//   double ("0.25"); SharePercent is a percent with one decimal ("25.0%").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/ReportModel.h"

struct SListedRow {
  const SReportRow* pRow;
  std::string_view strList;  // "top", "stale", "apart" or "quiet"
};

std::vector<SListedRow> ListedRows(const SReport& report);

std::string ShareNumber(double dShare);
std::string SharePercent(double dShare);
