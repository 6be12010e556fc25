#include "datetime/DateParser.h"

#include <chrono>

#include "platform/AsciiCase.h"

namespace {

enum class Kind : unsigned char { Number, Month, Am, Pm, Weekday };

struct Token {
  Kind kind;
  char chSepBefore;       // ".", ",", "/", "-", ":" or 0 for blanks only
  unsigned char nDigits;  // Number: digits as written (at most 10 counted)
  int nValue;             // Number: value (first 9 digits); Month: 1-12
};

constexpr int kMaxTokens = 12;

inline bool IsSeparator(unsigned char c) {
  return c == '.' || c == ',' || c == '/' || c == '-' || c == ':';
}

bool IsWord(std::string_view strWord, const char* pszLower) {
  size_t i = 0;
  for (; i < strWord.size(); ++i) {
    if (pszLower[i] == '\0' || AsciiLower(strWord[i]) != pszLower[i]) return false;
  }
  return pszLower[i] == '\0';
}

bool IsEnglishWeekday(std::string_view strWord) {
  static constexpr const char* kDays[7][2] = {
      {"sun", "sunday"},   {"mon", "monday"}, {"tue", "tuesday"}, {"wed", "wednesday"},
      {"thu", "thursday"}, {"fri", "friday"}, {"sat", "saturday"}};
  if (strWord.size() < 3) return false;
  for (const auto& day : kDays) {
    if (IsWord(strWord, day[0]) || IsWord(strWord, day[1])) return true;
  }
  return false;
}

// Classifies a word; false when it is no date word.
bool ClassifyWord(std::string_view strWord, const CDateLocale& locale, Token& token) {
  if (const int nMonth = locale.FindMonth(strWord); nMonth != 0) {
    token.kind = Kind::Month;
    token.nValue = nMonth;
    return true;
  }
  if (IsWord(strWord, "am")) {
    token.kind = Kind::Am;
    return true;
  }
  if (IsWord(strWord, "pm")) {
    token.kind = Kind::Pm;
    return true;
  }
  if (IsEnglishWeekday(strWord)) {
    token.kind = Kind::Weekday;
    return true;
  }
  return false;
}

// Splits the text into numbers and date words, each with the separator
// before it. False on any other byte, an unknown word, two separators in a
// row, a separator at either end, or too many parts.
bool Tokenize(std::string_view strText, const CDateLocale& locale, Token* pTokens, int& nTokens) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(strText.data());
  const unsigned char* const pEnd = p + strText.size();
  char chSep = 0;
  nTokens = 0;
  while (p < pEnd) {
    const unsigned char c = *p;
    if (IsCSpace(c)) {
      ++p;
      continue;
    }
    if (IsSeparator(c)) {
      if (chSep != 0 || nTokens == 0) return false;
      chSep = static_cast<char>(c);
      ++p;
      continue;
    }
    if (nTokens == kMaxTokens) return false;
    Token& token = pTokens[nTokens];
    token.chSepBefore = chSep;
    chSep = 0;
    if (IsAsciiDigit(c)) {
      int nValue = 0;
      int nDigits = 0;
      for (; p < pEnd && IsAsciiDigit(*p); ++p) {
        if (nDigits < 9) nValue = nValue * 10 + (*p - '0');
        if (nDigits < 10) ++nDigits;
      }
      token.kind = Kind::Number;
      token.nValue = nValue;
      token.nDigits = static_cast<unsigned char>(nDigits);
    } else if (CDateLocale::IsWordByte(c)) {
      const unsigned char* const pWord = p;
      while (p < pEnd && CDateLocale::IsWordByte(*p)) ++p;
      // ISO's "2005-09-27T20:52:28": a lone T between two digits is a blank.
      if (p - pWord == 1 && (c == 'T' || c == 't') && nTokens > 0 && IsAsciiDigit(pWord[-1]) &&
          p < pEnd && IsAsciiDigit(*p)) {
        continue;
      }
      const std::string_view strWord(reinterpret_cast<const char*>(pWord),
                                     static_cast<size_t>(p - pWord));
      if (!ClassifyWord(strWord, locale, token)) return false;
    } else {
      return false;
    }
    ++nTokens;
  }
  return chSep == 0;
}

bool TwoDigitsAtMost(const Token& token) { return token.nDigits <= 2; }

bool YearFromToken(const Token& token, int& nYear) {
  if (token.nDigits <= 2) {
    nYear = ExpandTwoDigitYear(token.nValue);
    return true;
  }
  if (token.nDigits > 4 || token.nValue < 100) return false;
  nYear = token.nValue;
  return true;
}

// Reads a time starting at pTokens[i] (a number), advancing i past it.
bool ReadTime(const Token* pTokens, int nTokens, int& i, int& nSeconds) {
  int nPart[3] = {0, 0, 0};
  int nParts = 0;
  for (;;) {
    const Token& token = pTokens[i];
    if (token.kind != Kind::Number || !TwoDigitsAtMost(token)) return false;
    nPart[nParts++] = token.nValue;
    ++i;
    if (i == nTokens || pTokens[i].chSepBefore != ':') break;
    if (nParts == 3) return false;
  }
  int nHour = nPart[0];
  if (i < nTokens && (pTokens[i].kind == Kind::Am || pTokens[i].kind == Kind::Pm)) {
    if (pTokens[i].chSepBefore != 0 || nHour > 12) return false;
    if (nHour == 12) nHour = 0;
    if (pTokens[i].kind == Kind::Pm) nHour += 12;
    ++i;
  } else if (nParts == 1) {
    return false;  // a lone number is no time
  }
  if (nHour > 23 || nPart[1] > 59 || nPart[2] > 59) return false;
  nSeconds = nHour * 3600 + nPart[1] * 60 + nPart[2];
  return true;
}

// Takes the time (at most one) and a leading weekday out of the tokens and
// hands back the three date parts in their order. False on a malformed or
// second time, an AM/PM or ":" outside a time, a weekday after a date part,
// or other than three date parts.
bool CutOffTime(const Token* pTokens, int nTokens, const Token* (&pDate)[3], int& nSeconds) {
  int nDate = 0;
  bool bTime = false;
  for (int i = 0; i < nTokens;) {
    const Token& token = pTokens[i];
    if (token.chSepBefore == ':') return false;
    if (token.kind == Kind::Number && i + 1 < nTokens &&
        (pTokens[i + 1].chSepBefore == ':' ||
         (pTokens[i + 1].kind == Kind::Am || pTokens[i + 1].kind == Kind::Pm))) {
      if (bTime || !ReadTime(pTokens, nTokens, i, nSeconds)) return false;
      bTime = true;
      continue;
    }
    if (token.kind == Kind::Am || token.kind == Kind::Pm) return false;
    if (token.kind == Kind::Weekday) {
      if (nDate != 0) return false;
    } else {
      if (nDate == 3) return false;
      pDate[nDate++] = &token;
    }
    ++i;
  }
  return nDate == 3;
}

// Decides which of the three date parts is day, month and year (by a month
// name, a number of three or four digits, or the locale's order) and checks
// that they name a day of the calendar.
bool AssignDateFields(const Token* const (&pDate)[3], CDateLocale::Order order, SParsedDate& date) {
  const Token* pDay = nullptr;
  const Token* pMonth = nullptr;
  const Token* pYear = nullptr;
  int nMonthNames = 0;
  for (int i = 0; i < 3; ++i) nMonthNames += pDate[i]->kind == Kind::Month;
  if (nMonthNames > 1) return false;
  if (nMonthNames == 1) {
    if (pDate[0]->kind == Kind::Month) {  // "Dec 30, 1991"
      pMonth = pDate[0];
      pDay = pDate[1];
      pYear = pDate[2];
    } else if (pDate[1]->kind == Kind::Month) {
      pMonth = pDate[1];
      const bool bYearFirst = pDate[0]->nDigits >= 3;  // "2005 Sep 27"
      pYear = bYearFirst ? pDate[0] : pDate[2];
      pDay = bYearFirst ? pDate[2] : pDate[0];
    } else {
      return false;
    }
    date.nMonth = pMonth->nValue;
  } else {
    int nYearAt;
    if (pDate[0]->nDigits >= 3) {
      nYearAt = 0;
    } else if (pDate[2]->nDigits >= 3) {
      nYearAt = 2;
    } else {
      nYearAt = order == CDateLocale::Order::YearMonthDay ? 0 : 2;
    }
    pYear = pDate[nYearAt];
    const Token* pFirst = pDate[nYearAt == 0 ? 1 : 0];
    const Token* pSecond = pDate[nYearAt == 0 ? 2 : 1];
    // A leading year is always followed by the month ("2005-09-27").
    const bool bDayFirst = nYearAt == 2 && order == CDateLocale::Order::DayMonthYear;
    pDay = bDayFirst ? pFirst : pSecond;
    pMonth = bDayFirst ? pSecond : pFirst;
    if (!TwoDigitsAtMost(*pMonth)) return false;
    // "27/9/2005" in a month-first locale, "9.27.2005" in a day-first one.
    if (nYearAt == 2 && pMonth->nValue > 12 && pDay->nValue <= 12) std::swap(pDay, pMonth);
    date.nMonth = pMonth->nValue;
  }
  if (pDay->kind != Kind::Number || pYear->kind != Kind::Number) return false;
  if (!TwoDigitsAtMost(*pDay) || !YearFromToken(*pYear, date.nYear)) return false;
  if (date.nMonth < 1 || date.nMonth > 12) return false;
  date.nDay = pDay->nValue;
  return date.nDay >= 1 && static_cast<unsigned>(date.nDay) <=
                               LastDayOfMonth(date.nYear, static_cast<unsigned>(date.nMonth));
}

}  // namespace

unsigned LastDayOfMonth(int nYear, unsigned nMonth) {
  namespace chr = std::chrono;
  return static_cast<unsigned>((chr::year{nYear} / chr::month{nMonth} / chr::last).day());
}

int ExpandTwoDigitYear(int n) { return n < 50 ? 2000 + n : 1900 + n; }

// Whether a failed text held a date at all: a month name, or three numbers
// that are not part of a time (next to a colon).
bool HoldsDate(std::string_view strText, const CDateLocale& locale) {
  const unsigned char* const pBegin = reinterpret_cast<const unsigned char*>(strText.data());
  const unsigned char* const pEnd = pBegin + strText.size();
  unsigned char chPrev = 0;  // last byte that is no blank
  int nNumbers = 0;
  for (const unsigned char* p = pBegin; p < pEnd;) {
    const unsigned char c = *p;
    if (IsAsciiDigit(c)) {
      while (p < pEnd && IsAsciiDigit(*p)) ++p;
      const unsigned char* pNext = p;
      while (pNext < pEnd && IsCSpace(*pNext)) ++pNext;
      const bool bTime = chPrev == ':' || (pNext < pEnd && *pNext == ':');
      if (!bTime) ++nNumbers;
      chPrev = '0';
    } else if (CDateLocale::IsWordByte(c)) {
      const unsigned char* const pWord = p;
      while (p < pEnd && CDateLocale::IsWordByte(*p)) ++p;
      const std::string_view strWord(reinterpret_cast<const char*>(pWord),
                                     static_cast<size_t>(p - pWord));
      if (locale.FindMonth(strWord) != 0) return true;
      chPrev = 'a';
    } else {
      if (!IsCSpace(c)) chPrev = c;
      ++p;
    }
  }
  return nNumbers >= 3;
}

bool ParseDateFields(std::string_view strText, const CDateLocale& locale, SParsedDate& date) {
  Token tokens[kMaxTokens];
  int nTokens = 0;
  const Token* pDate[3];
  return Tokenize(strText, locale, tokens, nTokens) &&
         CutOffTime(tokens, nTokens, pDate, date.nSeconds) &&
         AssignDateFields(pDate, locale.GetOrder(), date);
}

// The form of every entry date of the log and every mark text, read
// directly: two-digit day, an optional full stop, blanks, a month name,
// blanks, a four-digit year, blanks, "hh:mm:ss", trailing blanks. It gives
// exactly what the general parser gives for these texts and leaves every
// other text, and every value it would reject, to that parser.
bool ParseCommonDateForm(std::string_view strText, const CDateLocale& locale, SParsedDate& date) {
  std::size_t nTimeAt = 0;
  return ParseCommonDatePart(strText, locale, date, nTimeAt) &&
         ParseCommonTimePart(strText.substr(nTimeAt), date.nSeconds);
}

bool ParseCommonDatePart(std::string_view strText, const CDateLocale& locale, SParsedDate& date,
                         std::size_t& nTimeAt) {
  const unsigned char* const pBegin = reinterpret_cast<const unsigned char*>(strText.data());
  const unsigned char* p = pBegin;
  const unsigned char* const pEnd = p + strText.size();
  auto twoDigits = [&p, pEnd](int& nValue) {
    if (pEnd - p < 2 || !IsAsciiDigit(p[0]) || !IsAsciiDigit(p[1])) return false;
    nValue = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    return true;
  };
  auto blanks = [&p, pEnd] {
    const unsigned char* const pStart = p;
    while (p < pEnd && *p == ' ') ++p;
    return p > pStart;
  };
  if (!twoDigits(date.nDay)) return false;
  if (p < pEnd && *p == '.') ++p;
  if (!blanks()) return false;
  const unsigned char* const pWord = p;
  while (p < pEnd && CDateLocale::IsWordByte(*p)) ++p;
  date.nMonth = locale.FindMonth(
      std::string_view(reinterpret_cast<const char*>(pWord), static_cast<size_t>(p - pWord)));
  if (date.nMonth == 0 || !blanks()) return false;
  int nCentury, nYearInCentury;
  if (!twoDigits(nCentury) || !twoDigits(nYearInCentury) || !blanks()) return false;
  date.nYear = nCentury * 100 + nYearInCentury;
  if (date.nYear < 100) return false;
  if (date.nDay < 1 || static_cast<unsigned>(date.nDay) >
                           LastDayOfMonth(date.nYear, static_cast<unsigned>(date.nMonth))) {
    return false;
  }
  nTimeAt = static_cast<std::size_t>(p - pBegin);
  return true;
}

bool ParseCommonTimePart(std::string_view strText, int& nSeconds) {
  const char* p = strText.data();
  const char* const pEnd = p + strText.size();
  if (pEnd - p < 8 || !IsAsciiDigit(p[0]) || !IsAsciiDigit(p[1]) || p[2] != ':' ||
      !IsAsciiDigit(p[3]) || !IsAsciiDigit(p[4]) || p[5] != ':' || !IsAsciiDigit(p[6]) ||
      !IsAsciiDigit(p[7])) {
    return false;
  }
  const int nHour = (p[0] - '0') * 10 + (p[1] - '0');
  const int nMinute = (p[3] - '0') * 10 + (p[4] - '0');
  const int nSecond = (p[6] - '0') * 10 + (p[7] - '0');
  for (p += 8; p < pEnd; ++p) {
    if (*p != ' ') return false;
  }
  if (nHour > 23 || nMinute > 59 || nSecond > 59) return false;
  nSeconds = nHour * 3600 + nMinute * 60 + nSecond;
  return true;
}
