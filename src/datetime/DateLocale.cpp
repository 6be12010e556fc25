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

int FindEnglishMonth(std::string_view strWord) {
  const size_t n = strWord.size();
  if (n < 3 || n > 9) return 0;
  // The three-letter abbreviation decides the candidate month.
  const unsigned nKey = (unsigned{Lower(strWord[0])} << 16) | (unsigned{Lower(strWord[1])} << 8) |
                        unsigned{Lower(strWord[2])};
  int nMonth = 0;
  switch (nKey) {
    case ('j' << 16) | ('a' << 8) | 'n':
      nMonth = 1;
      break;
    case ('f' << 16) | ('e' << 8) | 'b':
      nMonth = 2;
      break;
    case ('m' << 16) | ('a' << 8) | 'r':
      nMonth = 3;
      break;
    case ('a' << 16) | ('p' << 8) | 'r':
      nMonth = 4;
      break;
    case ('m' << 16) | ('a' << 8) | 'y':
      nMonth = 5;
      break;
    case ('j' << 16) | ('u' << 8) | 'n':
      nMonth = 6;
      break;
    case ('j' << 16) | ('u' << 8) | 'l':
      nMonth = 7;
      break;
    case ('a' << 16) | ('u' << 8) | 'g':
      nMonth = 8;
      break;
    case ('s' << 16) | ('e' << 8) | 'p':
      nMonth = 9;
      break;
    case ('o' << 16) | ('c' << 8) | 't':
      nMonth = 10;
      break;
    case ('n' << 16) | ('o' << 8) | 'v':
      nMonth = 11;
      break;
    case ('d' << 16) | ('e' << 8) | 'c':
      nMonth = 12;
      break;
    default:
      return 0;
  }
  if (n == 3) return nMonth;
  const char* pszFull = kEnglishFull[nMonth - 1];
  if (EqualsFolded(strWord, pszFull, std::strlen(pszFull))) return nMonth;
  if (nMonth == 9 && n == 4 && Lower(strWord[3]) == 't') return 9;  // "Sept"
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
