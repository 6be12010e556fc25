// DateTimeValue: a point in time as days since 30 December 1899 00:00:00
// (m_dt; the fraction is the time of day) with a status (valid, invalid,
// null). It carries the entry dates of the filter log and the processing mark.
//
// Promises:
// - Parse never throws; on failure the status is invalid and m_dt is 0.0 when
//   the text holds no date at all, -1.0 for any other failure.
// - Format of a valid value within floating-point error of a whole second
//   gives that second; every text that Zelbrun writes parses back to the date
//   that it names.
// - Format uses the "C" locale whatever the process locale is.
//
// Text forms that Parse accepts are listed above CDateParser in
// DateTimeValue.cpp's header section below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DateTimeValue {
 public:
  enum Status : std::int32_t { valid = 0, invalid = 1, null = 2 };

  double m_dt = 0.0;
  std::int32_t m_status = valid;

  bool Parse(std::string_view strText);
  bool SetFromFields(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
  bool IsEarlierThan(const DateTimeValue& other) const;
  void AddSpan(double dDays);
  std::string Format(const char* pszPattern) const;
};
