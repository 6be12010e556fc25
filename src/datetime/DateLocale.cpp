#include "datetime/DateLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

namespace {

inline unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Letters of a word: ASCII letters and every byte of a multi-byte or
// high-half character, so "Mär" is one word in UTF-8 and in ISO-8859-1.
inline bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

constexpr const char* kEnglishFull[12] = {"january",   "february", "march",    "april",
                                          "may",       "june",     "july",     "august",
                                          "september", "october",  "november", "december"};

// Case-insensitive match of a word against a lower-case ASCII name.
bool EqualsFolded(std::string_view strWord, const char* pszLower, size_t nLen) {
  if (strWord.size() != nLen) return false;
  for (size_t i = 0; i < nLen; ++i) {
    if (Lower(static_cast<unsigned char>(strWord[i])) != static_cast<unsigned char>(pszLower[i]))
      return false;
  }
  return true;
}

// English names: the full name, or its first three letters, or "Sept".
int FindEnglishMonth(std::string_view strWord) {
  const size_t n = strWord.size();
  if (n < 3 || n > 9) return 0;
  const unsigned char c0 = Lower(static_cast<unsigned char>(strWord[0]));
  const unsigned char c1 = Lower(static_cast<unsigned char>(strWord[1]));
  const unsigned char c2 = Lower(static_cast<unsigned char>(strWord[2]));
  for (int i = 0; i < 12; ++i) {
    const char* pszFull = kEnglishFull[i];
    if (c0 != pszFull[0] || c1 != pszFull[1] || c2 != pszFull[2]) continue;
    if (n == 3 || EqualsFolded(strWord, pszFull, std::strlen(pszFull))) return i + 1;
    if (i == 8 && n == 4 && Lower(static_cast<unsigned char>(strWord[3])) == 't') return 9;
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
        --p;
        break;
      default:
        break;
    }
  }
  if (nDay < 0 || nMonth < 0 || nYear < 0) return CDateLocale::Order::MonthDayYear;
  if (nYear < nMonth && nYear < nDay) return CDateLocale::Order::YearMonthDay;
  if (nDay < nMonth) return CDateLocale::Order::DayMonthYear;
  return CDateLocale::Order::MonthDayYear;
}

}  // namespace

CDateLocale::CDateLocale() = default;

CDateLocale::CDateLocale(const char* pszLocaleName) {
  locale_t hLocale = newlocale(LC_TIME_MASK, pszLocaleName ? pszLocaleName : "", nullptr);
  if (hLocale == nullptr) return;
  m_bLoaded = true;
  m_order = OrderFromDateFormat(nl_langinfo_l(D_FMT, hLocale));
  static constexpr nl_item kForms[4] = {ABMON_1, MON_1, _NL_ABALTMON_1, ALTMON_1};
  for (const nl_item nFirst : kForms) {
    for (int i = 0; i < 12; ++i) AddName(nl_langinfo_l(nFirst + i, hLocale), i + 1);
  }
  freelocale(hLocale);
}

const CDateLocale& CDateLocale::User() {
  static const CDateLocale s_user("");
  return s_user;
}

void CDateLocale::AddName(const char* pszName, int nMonth) {
  if (pszName == nullptr || m_nNames == kMaxNames) return;
  size_t nLen = std::strlen(pszName);
  // "janv." and "Dez." abbreviations: the full stop is a separator for the parser.
  if (nLen > 0 && pszName[nLen - 1] == '.') --nLen;
  if (nLen == 0 || nLen > static_cast<size_t>(kMaxNameLen)) return;
  MonthName name{};
  for (size_t i = 0; i < nLen; ++i) {
    const unsigned char c = static_cast<unsigned char>(pszName[i]);
    // A name the parser can never see as one word ("1月", "sept-") is useless.
    if (!IsWordByte(c)) return;
    name.text[i] = static_cast<char>(Lower(c));
  }
  name.len = static_cast<unsigned char>(nLen);
  name.month = static_cast<unsigned char>(nMonth);
  for (int i = 0; i < m_nNames; ++i) {
    if (m_names[i].len == name.len && std::memcmp(m_names[i].text, name.text, nLen) == 0) return;
  }
  m_names[m_nNames++] = name;
}

int CDateLocale::FindMonth(std::string_view strWord) const {
  if (const int nMonth = FindEnglishMonth(strWord); nMonth != 0) return nMonth;
  for (int i = 0; i < m_nNames; ++i) {
    const MonthName& name = m_names[i];
    if (EqualsFolded(strWord, name.text, name.len)) return name.month;
  }
  return 0;
}
