// The date parser: the calendar fields that a date text names, in every form
// that CDateTimeValue::Parse accepts (DateTimeValue.h lists them), with the
// month names and date order of a CDateLocale. Pure text; no call allocates,
// throws or depends on the process locale.
//
// Promises:
// - ParseDateFields reads any accepted form; ParseCommonDateForm reads only
//   the form of log dates and mark texts ("05. Oct 2005  20:52:28"), faster,
//   and gives exactly what ParseDateFields gives for the texts it accepts.
// - A field set that they give is a real calendar date (the day exists in its
//   month; years 100-9999; a time of day within 0-86399 s).
#pragma once

#include <cstddef>
#include <string_view>

#include "datetime/DateLocale.h"

struct SParsedDate {
  int nYear = 0;
  int nMonth = 0;    // 1 to 12
  int nDay = 0;      // 1 to 31
  int nSeconds = 0;  // time of day
};

bool ParseDateFields(std::string_view strText, const CDateLocale& locale, SParsedDate& date);
bool ParseCommonDateForm(std::string_view strText, const CDateLocale& locale, SParsedDate& date);
// The two halves of ParseCommonDateForm: the date with the blanks behind it
// (its fields into date; nTimeAt: where the time begins), and "hh:mm:ss" with
// trailing blanks (nSeconds: the time of day). Together they accept exactly
// the texts that ParseCommonDateForm accepts.
bool ParseCommonDatePart(std::string_view strText, const CDateLocale& locale, SParsedDate& date,
                         std::size_t& nTimeAt);
bool ParseCommonTimePart(std::string_view strText, int& nSeconds);

// Whether a text that does not parse held a date at all: a month name, or
// three numbers that are not part of a time (next to a colon).
bool HoldsDate(std::string_view strText, const CDateLocale& locale);

// The number of days of a month (1-12) of a year.
unsigned LastDayOfMonth(int nYear, unsigned nMonth);
// Years 0-49 are 2000-2049, 50-99 are 1950-1999.
int ExpandTwoDigitYear(int n);
