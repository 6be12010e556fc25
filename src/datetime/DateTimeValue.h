// CDateTimeValue: a point in time as days since 30 December 1899 00:00:00
// (GetDays; the fraction is the time of day) with a status (GetStatus: Valid,
// Invalid, Null). It carries the entry dates of the filter log and the processing mark.
// Below zero the whole part counts back and the fraction forward: -1.25 is
// 29 December 1899 06:00.
//
// Promises:
// - No operation throws, allocates on the Parse path or depends on the
//   process locale.
// - Parse on failure sets the status Invalid and the days to 0.0 when the text
//   holds no date at all (no month name and fewer than three numbers outside
//   a time), to -1.0 for any other failure.
// - SetFromFields on failure sets the status Invalid and leaves the days as they were.
// - Format of a valid value within floating-point error of a whole second
//   gives that second; it uses strftime in the "C" locale (through
//   platform/LocaleInfo.h), so "%b" is "Jan" to "Dec" under any LANG. Every text that Format writes
//   with
//   "%d. %b %Y  %H:%M:%S" or "%Y-%m-%d %H:%M:%S" parses back to that second.
//
// Text forms that Parse accepts (blanks and tabs, any number, may stand
// between all parts, and before and after the text):
// - A date with a month name: "05. Oct 2005", "01 Jan 1900", "30 December
//   1991", "27-Sep-2005", "Dec 30, 1991", "December 30 1991", "2005 Sep 27".
//   Month names are English (abbreviated, full, or "Sept") in any ASCII letter
//   case, or those of the locale's LC_TIME in its own code set.
// - A numeric date of three numbers separated by ".", "/", "-" or blanks:
//   a first number of three or four digits is the year ("2005-09-27");
//   otherwise a last number of three or four digits is the year; otherwise the
//   year stands where the locale's D_FMT puts it. A "T" may join an ISO
//   date to its time ("2005-09-27T20:52:28"). Month and day follow the
//   locale's order ("9/27/2005" in en_US, "27.09.2005" in de_DE); when that
//   gives a month above 12 and a day of at most 12, the two swap.
// - Years of one or two digits: 0-49 are 2000-2049, 50-99 are 1950-1999.
//   Years of three or four digits stand as written and must be 100-9999.
// - An optional English weekday name before the date ("Tue, 27 Sep 2005").
// - An optional time before, after or inside the date: "h:mm" or "h:mm:ss"
//   (one or two digits each), with an optional AM/PM in any case; "h AM" and
//   "h PM" alone too. Hours 0-23 (1-12 and 0 with AM/PM), minutes and seconds
//   0-59. No time means 00:00:00.
// Any other word or character, a day the month does not have, a missing or
// extra date part, or a text without a date (a time alone) fails. So does a
// time after midnight on 1 Jan 100, which would be stored below -657434.0,
// outside the range that Format accepts (Parse and SetFromFields alike).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "datetime/DateLocale.h"

// Calendar fields of a valid value, as the C library's broken-down time
// wants them but with a full year and months counted from 1.
struct SDateTimeFields {
  int year = 0;
  int month = 0;      // 1 to 12
  int day = 0;        // 1 to 31
  int hour = 0;       // 0 to 23
  int minute = 0;     // 0 to 59
  int second = 0;     // 0 to 59
  int dayOfWeek = 0;  // 0 = Sunday
  int dayOfYear = 0;  // 1 to 366
};

class CDateTimeValue {
 public:
  // Null: no date at all. Values and size are those of the original date
  // type's status.
  enum class EStatus : std::int32_t { Valid = 0, Invalid = 1, Null = 2 };

  // One second as a day fraction, exactly the span the mark save adds.
  static constexpr double kOneSecond = std::bit_cast<double>(std::uint64_t{0x3EE845C8A0CE5129});

  CDateTimeValue() = default;
  CDateTimeValue(double dDays, EStatus eStatus) : m_dDays(dDays), m_eStatus(eStatus) {}

  double GetDays() const { return m_dDays; }
  EStatus GetStatus() const { return m_eStatus; }
  bool IsValid() const { return m_eStatus == EStatus::Valid; }
  void SetStatus(EStatus eStatus) { m_eStatus = eStatus; }

  // Parses with the month names and date order of the user's LC_TIME locale.
  bool Parse(std::string_view strText);
  // Parses with the given locale's month names and date order.
  bool Parse(std::string_view strText, const CDateLocale& locale);
  // The same results as Parse without its shortcut for the common form of
  // log dates and mark texts; slower. For tests that compare the two.
  bool ParseGeneral(std::string_view strText, const CDateLocale& locale);

  // Years 100-9999 (0-49 mean 2000-2049, 50-99 mean 1950-1999), months 1-12,
  // day 0-31 where 0 is the last day of the month before and a day past the
  // month's end rolls into the next month, hour 0-23, minute and second 0-59;
  // the date must fall between 1 Jan 100 00:00:00 and 31 Dec 9999 23:59:59.
  bool SetFromFields(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);

  // Compares the values on a linear time line; statuses are not looked at.
  bool IsEarlierThan(const CDateTimeValue& other) const;
  // Adds a span of days on the linear time line; the status stays.
  void AddSpan(double dDays);

  // Fields of the days rounded to the nearest second, whatever the status; false
  // when the days lie below -657434.0 (1 Jan 100) or at or above 2958466.0.
  bool GetFields(SDateTimeFields& fields) const;

  // "" when Null, "Invalid DateTime" when Invalid or out of range; otherwise
  // strftime in the "C" locale into 256 bytes ("" when that overflows).
  std::string Format(const char* pszPattern) const;

 private:
  double m_dDays = 0.0;
  EStatus m_eStatus = EStatus::Valid;
};

// CDateTimeValue::Parse for the dates of a log, one after another: where a
// text begins with the same date part ("05. Oct 2005 ") as the last text whose
// date part was read in the common form, only its time is read. Every text
// gives exactly what CDateTimeValue::Parse gives with the same locale.
class CLogDateParser {
 public:
  explicit CLogDateParser(const CDateLocale& locale = CDateLocale::User()) : m_locale(locale) {}

  bool Parse(std::string_view strText, CDateTimeValue& value);

 private:
  const CDateLocale& m_locale;
  std::string m_strDatePart;  // empty: none read yet
  int m_nSerial = 0;          // the whole days of that date
};
