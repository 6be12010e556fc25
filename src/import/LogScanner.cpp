#include "import/LogScanner.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::string_view kValidMarker = "valid:";
constexpr std::size_t kValidSkip = 8;  // "valid:" and the two bytes behind it

// Bytes nStart to nStart + nLength of strText, as far as they are there.
std::string_view Field(std::string_view strText, std::size_t nStart, std::size_t nLength) {
  if (nStart >= strText.size()) return {};
  return strText.substr(nStart, nLength);
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int ParseLogInteger(std::string_view strText) {
  std::size_t i = 0;
  while (i < strText.size() && IsCSpace(strText[i])) ++i;
  bool bNegative = false;
  if (i < strText.size() && (strText[i] == '+' || strText[i] == '-')) {
    bNegative = strText[i] == '-';
    ++i;
  }
  constexpr std::int64_t kLimit = std::int64_t{INT_MAX} + 1;  // enough for INT_MIN
  std::int64_t nValue = 0;
  for (; i < strText.size() && strText[i] >= '0' && strText[i] <= '9'; ++i) {
    nValue = std::min(nValue * 10 + (strText[i] - '0'), kLimit);
  }
  if (bNegative) nValue = -nValue;
  return static_cast<int>(std::clamp<std::int64_t>(nValue, INT_MIN, INT_MAX));
}

bool BuildEntryDateText(std::string_view strLine, const CCodePage& codePage,
                        std::string& strDateText) {
  strDateText.clear();
  const std::size_t nMarker = codePage.Find(strLine, kNewMatchMarker);
  if (nMarker == std::string_view::npos) return false;
  const std::string_view strHead = strLine.substr(0, nMarker);

  const int nDay = ParseLogInteger(Field(strHead, 0, 2));
  const std::string_view strMonth = Field(strHead, 3, 3);
  const std::int64_t nYear = std::int64_t{ParseLogInteger(Field(strHead, 7, 4))} + 1900;
  const std::string_view strTime = Field(strHead, 12, std::string_view::npos);

  char szDay[16];
  char szYear[32];
  std::snprintf(szDay, sizeof szDay, "%02i", nDay);
  std::snprintf(szYear, sizeof szYear, "%04lli", static_cast<long long>(nYear));
  strDateText.append(szDay).append(". ").append(strMonth).append(" ");
  strDateText.append(szYear).append(" ").append(strTime);
  return true;
}

bool CutRuleText(std::string_view strLine, const CCodePage& codePage, std::string& strRule) {
  strRule.clear();
  const std::size_t nValid = codePage.Find(strLine, kValidMarker);
  if (nValid == std::string_view::npos || strLine.size() - nValid < kValidSkip) return false;
  // The rest is searched as a text of its own, from its first byte on.
  std::string_view strRest = strLine.substr(nValid + kValidSkip);
  const std::size_t nClose = codePage.Find(strRest, "]]");
  if (nClose == std::string_view::npos) return false;
  strRest = strRest.substr(0, nClose);
  const std::size_t nOpen = codePage.FindLast(strRest, '[');
  if (nOpen == std::string_view::npos) return false;
  strRule.assign(strRest.substr(nOpen + 1));
  return !strRule.empty();
}
