#include "import/ProcessingMark.h"

#include <cmath>
#include <limits>

#include "platform/AsciiCase.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

SProcessingMark ReadProcessingMark(const CSettingsStore& settings) {
  SProcessingMark mark;
  const std::string strLastDate =
      settings.GetProfileString(kSettingsSection, kLastDateEntry, kDefaultLastDate);
  ParseMarkText(strLastDate, mark.dtLastDate);
  if (mark.dtLastDate.GetStatus() == CDateTimeValue::EStatus::Valid) {
    mark.nCountedInSecond = CountedInSecond(
        settings.GetProfileString(kSettingsSection, kLastDateEntriesEntry, ""), strLastDate);
  }
  return mark;
}

std::string LastDateEntriesText(long long nCounted, std::string_view strLastDate) {
  std::string strText = std::to_string(nCounted);
  strText += ' ';
  strText += strLastDate;
  return strText;
}

long long CountedInSecond(std::string_view strEntries, std::string_view strLastDate) {
  const std::size_t nBlank = strEntries.find(' ');
  if (nBlank == 0 || nBlank == std::string_view::npos || nBlank > 18) return 0;
  if (strEntries.substr(nBlank + 1) != strLastDate) return 0;
  long long nCounted = 0;
  for (const char ch : strEntries.substr(0, nBlank)) {
    if (!IsAsciiDigit(ch)) return 0;
    nCounted = nCounted * 10 + (ch - '0');
  }
  return nCounted;
}

std::int64_t WholeSecond(const CDateTimeValue& dt) {
  // The linear time line of IsEarlierThan: below zero the fraction counts
  // forward from the whole day.
  double dLinear = dt.GetDays();
  if (dLinear < 0) {
    const double dDay = std::ceil(dLinear);
    dLinear = dDay - (dLinear - dDay);
  }
  // Rounded half away from zero, as std::round does, without its library
  // call (the import makes one per entry): below 2^52 the rest after the
  // whole part is exact, above it every double is whole.
  const double dSeconds = dLinear * 86400.0;
  if (!(std::fabs(dSeconds) < 9.0e18)) return std::numeric_limits<std::int64_t>::min();
  auto nSeconds = static_cast<std::int64_t>(dSeconds);
  const double dRest = dSeconds - static_cast<double>(nSeconds);
  if (dRest >= 0.5) {
    ++nSeconds;
  } else if (dRest <= -0.5) {
    --nSeconds;
  }
  return nSeconds;
}

CMarkFilter::CMarkFilter(const SProcessingMark& stored) : m_dtMark(stored.dtLastDate) {
  if (stored.nCountedInSecond > 0) {
    // The last counted second, as its text reads back, so that it equals the
    // dates of its entries.
    CDateTimeValue dtSecond = stored.dtLastDate;
    dtSecond.AddSpan(-CDateTimeValue::kOneSecond);
    ParseMarkText(dtSecond.Format(kMarkPattern), m_dtMark);
    m_nCountedAtMark = stored.nCountedInSecond;
    m_nCountedBefore = stored.nCountedInSecond;
  }
  m_nMarkSecond = WholeSecond(m_dtMark);
}

bool CMarkFilter::Count(const CDateTimeValue& dtEntry) {
  const std::int64_t nSecond = WholeSecond(dtEntry);
  if (nSecond == m_nMarkSecond) {
    if (m_nCountedBefore > 0) {
      --m_nCountedBefore;
      return false;
    }
    ++m_nCountedAtMark;
    return true;
  }
  m_dtMark = dtEntry;
  m_nMarkSecond = nSecond;
  m_nCountedAtMark = 1;
  m_nCountedBefore = 0;
  return true;
}
