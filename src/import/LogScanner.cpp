#include "import/LogScanner.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/AsciiCase.h"
#include "platform/ByteSearch.h"

namespace {

// Bytes nStart to nStart + nLength of strText, as far as they are there.
std::string_view Field(std::string_view strText, std::size_t nStart, std::size_t nLength) {
  if (nStart >= strText.size()) return {};
  return strText.substr(nStart, nLength);
}

// Appends nValue as printf's "%0*lli" with nWidth writes it: a "-" for
// negative values, then the digits, zero-filled so that sign and digits take
// at least nWidth bytes. Faster than snprintf, which counts in the import.
void AppendZeroFilled(std::string& strText, std::int64_t nValue, std::size_t nWidth) {
  char digits[24];
  std::size_t nDigits = 0;
  // The magnitude as unsigned, so that the most negative value has no overflow.
  std::uint64_t nMagnitude = nValue < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(nValue)
                                        : static_cast<std::uint64_t>(nValue);
  do {
    digits[nDigits++] = static_cast<char>('0' + nMagnitude % 10);
    nMagnitude /= 10;
  } while (nMagnitude != 0);
  std::size_t nLength = nDigits;
  if (nValue < 0) {
    strText.push_back('-');
    ++nLength;
  }
  if (nLength < nWidth) strText.append(nWidth - nLength, '0');
  while (nDigits > 0) strText.push_back(digits[--nDigits]);
}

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

namespace {

// Where the time text begins in a head text.
constexpr std::size_t kTimeStart = 12;

// The date text of a head text (the bytes before the marker).
void BuildDateTextOfHead(std::string_view strHead, std::string& strDateText) {
  strDateText.clear();
  const int nDay = ParseLogInteger(Field(strHead, 0, 2));
  const std::string_view strMonth = Field(strHead, 3, 3);
  const std::int64_t nYear = std::int64_t{ParseLogInteger(Field(strHead, 7, 4))} + 1900;
  const std::string_view strTime = Field(strHead, kTimeStart, std::string_view::npos);

  // "%02i. %s %04i %s"
  AppendZeroFilled(strDateText, nDay, 2);
  strDateText.append(". ").append(strMonth).push_back(' ');
  AppendZeroFilled(strDateText, nYear, 4);
  strDateText.append(" ").append(strTime);
}

}  // namespace

bool BuildEntryDateText(std::string_view strLine, const CCodePage& codePage,
                        std::string& strDateText) {
  return CEntryDateTexts().Build(strLine, codePage, strDateText);
}

bool CEntryDateTexts::Build(std::string_view strLine, const CCodePage& codePage,
                            std::string& strDateText) {
  const std::size_t nMarker = codePage.Find(strLine, kNewMatchMarker);
  if (nMarker == std::string_view::npos) {
    strDateText.clear();
    return false;
  }
  const std::string_view strHead = strLine.substr(0, nMarker);
  if (strHead.size() < kTimeStart) {
    BuildDateTextOfHead(strHead, strDateText);
    return true;
  }
  const std::string_view strHeadStart = strHead.substr(0, kTimeStart);
  if (!SameText(strHeadStart, m_strHeadStart)) {
    BuildDateTextOfHead(strHeadStart, m_strTextStart);
    m_strHeadStart.assign(strHeadStart);
  }
  // Day, month and year lie in the first bytes; the time text is the rest.
  strDateText.assign(m_strTextStart).append(strHead.substr(kTimeStart));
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
