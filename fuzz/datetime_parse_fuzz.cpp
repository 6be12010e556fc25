// Parses arbitrary bytes as a date under the "C", German and English
// locales. Every text that parses must format, with the mark pattern and with
// an ISO pattern, into a text that parses back to the same second, and Parse
// must give exactly what the general parser alone gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datetime/DateLocale.h"
#include "datetime/DateTimeValue.h"

namespace {

constexpr const char* kPatterns[] = {"%d. %b %Y  %H:%M:%S", "%Y-%m-%d %H:%M:%S"};

void Check(bool bCondition) {
  if (!bCondition) __builtin_trap();
}

void ParseAndRoundTrip(std::string_view text, const CDateLocale& locale) {
  DateTimeValue value;
  const bool bParsed = value.Parse(text, locale);
  Check(bParsed == (value.m_status == DateTimeValue::EStatus::Valid));
  // The shortcut for the common form must agree with the general parser.
  DateTimeValue general;
  Check(general.ParseGeneral(text, locale) == bParsed);
  Check(general.m_dt == value.m_dt && general.m_status == value.m_status);
  if (!bParsed) {
    Check(value.m_dt == 0.0 || value.m_dt == -1.0);
    return;
  }
  const std::string strSecond = value.Format("%Y-%m-%d %H:%M:%S");
  Check(strSecond != "Invalid DateTime");
  for (const char* pszPattern : kPatterns) {
    const std::string strText = value.Format(pszPattern);
    DateTimeValue back;
    Check(back.Parse(strText, locale));
    Check(back.Format("%Y-%m-%d %H:%M:%S") == strSecond);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const CDateLocale s_c;
  static const CDateLocale s_german("de_DE.UTF-8");
  static const CDateLocale s_latin1("de_DE.ISO-8859-1");
  static const CDateLocale s_english("en_US.UTF-8");
  const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
  ParseAndRoundTrip(text, s_c);
  ParseAndRoundTrip(text, s_german);
  ParseAndRoundTrip(text, s_latin1);
  ParseAndRoundTrip(text, s_english);
  ParseAndRoundTrip(text, CDateLocale::User());
  return 0;
}
