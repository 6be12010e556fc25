/*
 * Turns month words into numbers and a locale's date format into an order of day, month and year.
 * The constructor reads the locale's texts once, derives the order and fills a fixed table of
 * folded names through AddName; after that FindMonth only reads, trying the English names before
 * the table. Names are folded when stored, so a lookup folds just the word it is given.
 */
#include "datetime/DateLocale.h"

#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/LocaleInfo.h"

namespace {

constexpr const char* kEnglishFull[12] = {"january",   "february", "march",    "april",
                                          "may",       "june",     "july",     "august",
                                          "september", "october",  "november", "december"};

// Case-insensitive match of a word against a lower-case ASCII name.
bool EqualsFolded(std::string_view strWord, const char* pszLower, size_t nLen) {
  if (strWord.size() != nLen) return false;
  for (size_t i = 0; i < nLen; ++i) {
    if (AsciiLower(strWord[i]) != pszLower[i]) return false;
  }
  return true;
}

// English names: the full name, or its first three letters, or "Sept".
int FindEnglishMonth(std::string_view strWord) {
  const size_t n = strWord.size();
  // Below 3 the reads of the first three letters would run past the word; 9 is the length of
  // "september", the longest name.
  if (n < 3 || n > 9) return 0;
  const char c0 = AsciiLower(strWord[0]);
  const char c1 = AsciiLower(strWord[1]);
  const char c2 = AsciiLower(strWord[2]);
  for (int i = 0; i < 12; ++i) {
    const char* pszFull = kEnglishFull[i];
    if (c0 != pszFull[0] || c1 != pszFull[1] || c2 != pszFull[2]) continue;
    if (n == 3 || EqualsFolded(strWord, pszFull, std::strlen(pszFull))) return i + 1;
    if (i == 8 && n == 4 && AsciiLower(strWord[3]) == 't') return 9;
    // The first three letters differ between all twelve months, so once they match no later month
    // can fit: "marc" ends here with 0.
    return 0;
  }
  return 0;
}

// Position of the day, month and year conversions in a D_FMT text.
CDateLocale::Order OrderFromDateFormat(const char* pszFormat) {
  int nDay = -1, nMonth = -1, nYear = -1, nPos = 0;
  for (const char* p = pszFormat; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^') ++p;
    switch (*p) {
      case 'd':
      case 'e':
        // Only the first conversion of each kind takes a position. "%d.%m.%Y" gives day 0, month
        // 1, year 2 and so DayMonthYear.
        if (nDay < 0) nDay = nPos++;
        break;
      case 'm':
      case 'b':
      case 'B':
      case 'h':
        if (nMonth < 0) nMonth = nPos++;
        break;
      case 'y':
      case 'Y':
      case 'C':
      case 'G':
        if (nYear < 0) nYear = nPos++;
        break;
      case 'D':
        return CDateLocale::Order::MonthDayYear;  // %m/%d/%y
      case 'F':
        return CDateLocale::Order::YearMonthDay;  // %Y-%m-%d
      case '\0':
        // A lone % at the end: stepping back lets the loop's ++p land on the terminator instead of
        // passing it.
        --p;
        break;
      default:
        break;
    }
  }
  if (nDay < 0 || nMonth < 0 || nYear < 0) return CDateLocale::Order::MonthDayYear;
  // A leading year decides alone, so "%Y/%d/%m" also counts as YearMonthDay.
  if (nYear < nMonth && nYear < nDay) return CDateLocale::Order::YearMonthDay;
  if (nDay < nMonth) return CDateLocale::Order::DayMonthYear;
  return CDateLocale::Order::MonthDayYear;
}

}  // namespace

CDateLocale::CDateLocale() = default;

CDateLocale::CDateLocale(const char* pszLocaleName) {
  STimeLocaleTexts texts;
  if (!ReadTimeLocale(pszLocaleName, texts)) return;
  m_bLoaded = true;
  m_order = OrderFromDateFormat(texts.dateFormat.c_str());
  for (const auto* pNames : {&texts.abbreviatedMonths, &texts.fullMonths,
                             &texts.altAbbreviatedMonths, &texts.altFullMonths}) {
    for (int i = 0; i < 12; ++i) AddName((*pNames)[static_cast<size_t>(i)], i + 1);
  }
}

const CDateLocale& CDateLocale::User() {
  static const CDateLocale s_user("");
  return s_user;
}

void CDateLocale::AddName(std::string_view strName, int nMonth) {
  // Keeps the write at the end inside the array; further names are dropped.
  if (m_nNames == kMaxNames) return;
  // "janv." and "Dez." abbreviations: the full stop is a separator for the parser.
  if (!strName.empty() && strName.back() == '.') strName.remove_suffix(1);
  const size_t nLen = strName.size();
  if (nLen == 0 || nLen > static_cast<size_t>(kMaxNameLen)) return;
  SMonthName name{};
  for (size_t i = 0; i < nLen; ++i) {
    // A name the parser can never see as one word ("1月", "sept-") is useless.
    if (!IsWordByte(strName[i])) return;
    name.text[i] = AsciiLower(strName[i]);
  }
  name.len = static_cast<unsigned char>(nLen);
  name.month = static_cast<unsigned char>(nMonth);
  for (int i = 0; i < m_nNames; ++i) {
    // Abbreviated and full forms may be equal, as with "may", and are stored once. The month is
    // not compared, so the first entry for a text wins.
    if (m_names[i].len == name.len && std::memcmp(m_names[i].text, name.text, nLen) == 0) return;
  }
  m_names[m_nNames++] = name;
}

int CDateLocale::FindMonth(std::string_view strWord) const {
  if (const int nMonth = FindEnglishMonth(strWord); nMonth != 0) return nMonth;
  for (int i = 0; i < m_nNames; ++i) {
    const SMonthName& name = m_names[i];
    if (EqualsFolded(strWord, name.text, name.len)) return name.month;
  }
  return 0;
}
