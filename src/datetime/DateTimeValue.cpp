/*
 * Turns date texts and calendar fields into a day count with a status, and back into fields and
 * formatted text. Parsing tries the fixed log form first and falls back to the general parser,
 * which also settles the status and days of a failure. Both routes build the value from a
 * whole-day serial and the seconds of the day, then check it against the calendar range. Below
 * zero the stored fraction still runs forward in time, so comparing and adding go through a linear
 * form first. The log parser at the end keeps the last date part and its serial between calls.
 */
#include "datetime/DateTimeValue.h"

#include <chrono>
#include <cmath>

#include "datetime/DateLocale.h"
#include "datetime/DateParser.h"
#include "platform/ByteSearch.h"
#include "platform/CLocaleFormat.h"

namespace {

namespace chr = std::chrono;

// Days from 30 Dec 1899 to 1 Jan 1970, the epoch of std::chrono::sys_days.
constexpr int kEpochOffset = 25569;
constexpr int kSecondsPerDay = 86400;
constexpr double kMinDate = -657434.0;  // 1 Jan 100 00:00:00
constexpr double kEndDate = 2958466.0;  // 1 Jan 10000 00:00:00
constexpr const char kInvalidText[] = "Invalid DateTime";

// 27 Sep 2005 is day 13053 after 1 Jan 1970, so its serial is 13053 + 25569 = 38622. The month
// must already be 1 to 12, which the callers ensure.
int SerialFromCivil(int nYear, unsigned nMonth, unsigned nDay) {
  const chr::sys_days days{chr::year{nYear} / chr::month{nMonth} / chr::day{nDay}};
  return static_cast<int>(days.time_since_epoch().count()) + kEpochOffset;
}

// The stored form: the whole part counts days (back, below zero), the
// fraction is always the time of day.
double ValueFromSerial(int nSerial, int nSecondsOfDay) {
  const double dFraction = static_cast<double>(nSecondsOfDay) / kSecondsPerDay;
  // Below zero the fraction is subtracted to keep the whole part intact: serial -1 at 06:00 (21600
  // s) becomes -1 - 0.25 = -1.25.
  return nSerial >= 0 ? nSerial + dFraction : nSerial - dFraction;
}

// Whether a value lies in the range that the date-to-fields conversion
// accepts. On 1 Jan 100 only midnight does: its other times are stored below
// -657434.0. Parse and SetFromFields give no value that Format rejects.
bool InCalendar(double x) { return x >= kMinDate && x < kEndDate; }

// The stored form on a linear time line, so that values below zero compare
// and add as times do.
double Linear(double x) {
  if (x >= 0.0) return x;
  // ceil drops the fraction towards zero, giving the stored day: -1.25 splits into -1 and -0.25
  // and becomes -0.75, a quarter day after -1.
  const double dWhole = std::ceil(x);
  return dWhole - (x - dWhole);
}

}  // namespace

bool CDateTimeValue::Parse(std::string_view strText) { return Parse(strText, CDateLocale::User()); }

bool CDateTimeValue::Parse(std::string_view strText, const CDateLocale& locale) {
  SParsedDate date;
  if (ParseCommonDateForm(strText, locale, date)) {
    const double dValue =
        ValueFromSerial(SerialFromCivil(date.nYear, static_cast<unsigned>(date.nMonth),
                                        static_cast<unsigned>(date.nDay)),
                        date.nSeconds);
    // A value outside the calendar is not rejected here but falls through to ParseGeneral, so that
    // one place sets the status and days of a failure.
    if (InCalendar(dValue)) {
      m_dDays = dValue;
      m_eStatus = EStatus::Valid;
      return true;
    }
  }
  return ParseGeneral(strText, locale);
}

bool CDateTimeValue::ParseGeneral(std::string_view strText, const CDateLocale& locale) {
  SParsedDate date;
  if (ParseDateFields(strText, locale, date)) {
    const double dValue =
        ValueFromSerial(SerialFromCivil(date.nYear, static_cast<unsigned>(date.nMonth),
                                        static_cast<unsigned>(date.nDay)),
                        date.nSeconds);
    // 1 Jan 100 06:00 is a real date but is stored as -657434.25, below the minimum, so it ends as
    // Invalid with -1.0.
    m_eStatus = InCalendar(dValue) ? EStatus::Valid : EStatus::Invalid;
    m_dDays = m_eStatus == EStatus::Valid ? dValue : -1.0;  // out of range: a date all the same
    return m_eStatus == EStatus::Valid;
  }
  // "31 Feb 2005" names a month and gives -1.0; "12:30:15" is only a time and gives 0.0.
  m_dDays = HoldsDate(strText, locale) ? -1.0 : 0.0;
  m_eStatus = EStatus::Invalid;
  return false;
}

bool CDateTimeValue::SetFromFields(int nYear, int nMonth, int nDay, int nHour, int nMinute,
                                   int nSecond) {
  if (nYear >= 0 && nYear < 100) nYear = ExpandTwoDigitYear(nYear);
  // These checks also keep the month valid for the chrono conversion. Day 31 passes for every
  // month and is resolved by the roll-over below.
  const bool bFieldsOk = nYear >= 100 && nYear <= 9999 && nMonth >= 1 && nMonth <= 12 &&
                         nDay >= 0 && nDay <= 31 && nHour >= 0 && nHour <= 23 && nMinute >= 0 &&
                         nMinute <= 59 && nSecond >= 0 && nSecond <= 59;
  if (!bFieldsOk) {
    m_eStatus = EStatus::Invalid;
    return false;
  }
  // Day 0 and days past the month's end roll over as plain day counts.
  const int nSerial = SerialFromCivil(nYear, static_cast<unsigned>(nMonth), 1) + nDay - 1;
  const double dValue = ValueFromSerial(nSerial, nHour * 3600 + nMinute * 60 + nSecond);
  // Rolling back can leave the calendar: day 0 of January 100 is 31 Dec 99. The days are written
  // only after this check, so a failure leaves them unchanged.
  if (!InCalendar(dValue)) {
    m_eStatus = EStatus::Invalid;
    return false;
  }
  m_dDays = dValue;
  m_eStatus = EStatus::Valid;
  return true;
}

bool CDateTimeValue::IsEarlierThan(const CDateTimeValue& other) const {
  // Compared as stored, -1.25 (06:00) would wrongly come before -1.0 (midnight of the same day).
  return Linear(m_dDays) < Linear(other.m_dDays);
}

void CDateTimeValue::AddSpan(double dDays) {
  double dSum = Linear(m_dDays) + dDays;
  // Undoes Linear for a sum below zero: -0.75 has the floor -1 and is stored as -1 + (-1 + 0.75) =
  // -1.25. The result is not range-checked here; GetFields does that when the value is read.
  if (dSum < 0.0) {
    const double dWhole = std::floor(dSum);
    dSum = dWhole + (dWhole - dSum);
  }
  m_dDays = dSum;
}

bool CDateTimeValue::GetFields(SDateTimeFields& fields) const {
  const double x = m_dDays;
  // The range test must come before the cast to int below, which is undefined for NaN or a value
  // that does not fit.
  if (!(x >= kMinDate && x < kEndDate)) return false;  // also NaN
  const double dWhole = std::trunc(x);
  int nSerial = static_cast<int>(dWhole);
  // The fraction is negative below zero, hence fabs. Rounding instead of truncating keeps a value
  // a hair under a whole second from showing the second before.
  long long nSeconds = std::llround(std::fabs(x - dWhole) * kSecondsPerDay);
  if (nSeconds >= kSecondsPerDay) {  // rounded up to the next midnight
    nSeconds -= kSecondsPerDay;
    // Adding one is right below zero too, since serials rise with time: -1 just before midnight
    // becomes serial 0.
    ++nSerial;
  }
  const chr::sys_days days{chr::days{nSerial - kEpochOffset}};
  const chr::year_month_day ymd{days};
  fields.year = static_cast<int>(ymd.year());
  fields.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  fields.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  fields.hour = static_cast<int>(nSeconds / 3600);
  fields.minute = static_cast<int>(nSeconds / 60 % 60);
  fields.second = static_cast<int>(nSeconds % 60);
  fields.dayOfWeek = static_cast<int>(chr::weekday{days}.c_encoding());
  // 27 Sep 2005 lies 269 days after 1 January, so it is day 270.
  fields.dayOfYear =
      static_cast<int>((days - chr::sys_days{ymd.year() / chr::January / 1}).count()) + 1;
  return true;
}

std::string CDateTimeValue::Format(const char* pszPattern) const {
  if (m_eStatus == EStatus::Null) return {};
  SDateTimeFields fields;
  // The status is settled before the pattern is looked at, so an invalid value gives its fixed
  // text even for a null pattern.
  if (m_eStatus != EStatus::Valid || !GetFields(fields)) return kInvalidText;
  if (pszPattern == nullptr) return {};
  SCalendarTime time;
  time.second = fields.second;
  time.minute = fields.minute;
  time.hour = fields.hour;
  time.day = fields.day;
  // SCalendarTime counts months and days of the year from 0 and years from 1900, so September 2005
  // is passed as month 8, year 105.
  time.month = fields.month - 1;
  time.year = fields.year - 1900;
  time.dayOfWeek = fields.dayOfWeek;
  time.dayOfYear = fields.dayOfYear - 1;
  char buffer[256];
  const size_t nLen = FormatInCLocale(buffer, sizeof buffer, pszPattern, time);
  return std::string(buffer, nLen);
}

// Reuses the cached serial when the text starts with the cached date part, which includes the
// blanks behind the year. With "05. Oct 2005  " cached, reading resumes at offset 14. A text with
// one blank there misses the cache and is read afresh; one with three hits it, fails as a time and
// goes to ParseGeneral.
bool CLogDateParser::Parse(std::string_view strText, CDateTimeValue& value) {
  const std::size_t nKnown = m_strDatePart.size();
  std::size_t nTimeAt = 0;
  // Without the test for an empty cache every text would match it and take serial 0 as its date.
  // The length test keeps the comparison inside the text.
  if (nKnown > 0 && strText.size() >= nKnown &&
      SameBytes(strText.data(), m_strDatePart.data(), nKnown)) {
    nTimeAt = nKnown;
  } else {
    SParsedDate date;
    if (!ParseCommonDatePart(strText, m_locale, date, nTimeAt)) {
      return value.ParseGeneral(strText, m_locale);
    }
    // The prefix and serial must change together. Both are set only after the date part was read,
    // so a failed read leaves the previous pair usable, and a bad time later does not spoil the
    // new one.
    m_strDatePart.assign(strText.substr(0, nTimeAt));
    m_nSerial = SerialFromCivil(date.nYear, static_cast<unsigned>(date.nMonth),
                                static_cast<unsigned>(date.nDay));
  }
  int nSeconds = 0;
  if (ParseCommonTimePart(strText.substr(nTimeAt), nSeconds)) {
    const double dValue = ValueFromSerial(m_nSerial, nSeconds);
    if (InCalendar(dValue)) {
      value = CDateTimeValue(dValue, CDateTimeValue::EStatus::Valid);
      return true;
    }
  }
  // What the common form does not take, or takes outside the calendar.
  return value.ParseGeneral(strText, m_locale);
}
