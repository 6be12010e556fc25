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
  CDateTimeValue value;
  const bool bParsed = value.Parse(text, locale);
  Check(bParsed == (value.GetStatus() == CDateTimeValue::EStatus::Valid));
  // The shortcut for the common form must agree with the general parser.
  CDateTimeValue general;
  Check(general.ParseGeneral(text, locale) == bParsed);
  Check(general.GetDays() == value.GetDays() && general.GetStatus() == value.GetStatus());
  if (!bParsed) {
    Check(value.GetDays() == 0.0 || value.GetDays() == -1.0);
    return;
  }
  const std::string strSecond = value.Format("%Y-%m-%d %H:%M:%S");
  Check(strSecond != "Invalid DateTime");
  for (const char* pszPattern : kPatterns) {
    const std::string strText = value.Format(pszPattern);
    CDateTimeValue back;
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
