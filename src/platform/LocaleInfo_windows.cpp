#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/LocaleInfo.h"

namespace {

// A locale name as the C library writes it ("de_DE.UTF-8@euro") split into
// the Windows locale name ("de-DE") and the code set ("UTF-8", may be empty).
struct SLocaleName {
  std::wstring strWindowsName;
  std::string strCodeSet;
};

bool IsCLocale(const char* pszName) {
  return std::strcmp(pszName, "C") == 0 || std::strcmp(pszName, "POSIX") == 0;
}

SLocaleName SplitLocaleName(const char* pszName) {
  SLocaleName name;
  std::string_view str(pszName);
  str = str.substr(0, str.find('@'));
  const std::size_t nDot = str.find('.');
  if (nDot != std::string_view::npos) {
    name.strCodeSet = std::string(str.substr(nDot + 1));
    str = str.substr(0, nDot);
  }
  for (const char ch : str)
    name.strWindowsName.push_back(ch == '_' ? L'-' : static_cast<wchar_t>(ch));
  return name;
}

// The Windows code page of a code set name: "UTF-8", "ISO-8859-<n>",
// "CP<n>"; 0 for names that Windows does not know that way.
UINT CodePageOfCodeSet(const std::string& strCodeSet) {
  std::string strKey;
  for (const char ch : strCodeSet) {
    if (ch != '-' && ch != '_')
      strKey.push_back(static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
  }
  unsigned nNumber = 0;
  char chEnd = 0;
  if (strKey == "UTF8") return CP_UTF8;
  if (std::sscanf(strKey.c_str(), "ISO8859%u%c", &nNumber, &chEnd) == 1 && nNumber >= 1 &&
      nNumber <= 16)
    return 28590 + nNumber;
  if (std::sscanf(strKey.c_str(), "CP%u%c", &nNumber, &chEnd) == 1 && nNumber > 0) return nNumber;
  return 0;
}

// The locale that a name selects: nullptr for the user's, else its Windows
// name; false when Windows has no such locale.
bool ResolveLocale(const char* pszName, SLocaleName& name) {
  if (pszName == nullptr || *pszName == '\0') return true;
  name = SplitLocaleName(pszName);
  return IsValidLocaleName(name.strWindowsName.c_str()) != FALSE;
}

const wchar_t* LocaleArgument(const SLocaleName& name) {
  return name.strWindowsName.empty() ? LOCALE_NAME_USER_DEFAULT : name.strWindowsName.c_str();
}

std::wstring LocaleText(const wchar_t* pszLocale, LCTYPE nType) {
  wchar_t buffer[128];
  const int nLength = GetLocaleInfoEx(pszLocale, nType, buffer, 128);
  return nLength > 0 ? std::wstring(buffer, static_cast<std::size_t>(nLength - 1)) : std::wstring();
}

std::string ToCodePage(const std::wstring& strWide, UINT nCodePage) {
  if (strWide.empty()) return std::string();
  const int nWide = static_cast<int>(strWide.size());
  const int nBytes =
      WideCharToMultiByte(nCodePage, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return std::string();
  std::string str(static_cast<std::size_t>(nBytes), '\0');
  WideCharToMultiByte(nCodePage, 0, strWide.data(), nWide, str.data(), nBytes, nullptr, nullptr);
  return str;
}

// A Windows date picture ("dd.MM.yyyy", "M/d/yyyy") in strftime's terms.
std::string DateFormatOfPicture(const std::wstring& strPicture) {
  std::string strFormat;
  for (std::size_t i = 0; i < strPicture.size();) {
    const wchar_t ch = strPicture[i];
    std::size_t nRun = 1;
    while (i + nRun < strPicture.size() && strPicture[i + nRun] == ch) ++nRun;
    if (ch == L'\'') {  // quoted literal text
      const std::size_t nClose = strPicture.find(L'\'', i + 1);
      const std::size_t nEnd = nClose == std::wstring::npos ? strPicture.size() : nClose;
      for (std::size_t j = i + 1; j < nEnd; ++j)
        strFormat.push_back(static_cast<char>(strPicture[j]));
      i = nEnd + 1;
      continue;
    }
    if (ch == L'd') {
      strFormat += nRun == 3 ? "%a" : nRun >= 4 ? "%A" : "%d";
    } else if (ch == L'M') {
      strFormat += nRun == 3 ? "%b" : nRun >= 4 ? "%B" : "%m";
    } else if (ch == L'y') {
      strFormat += nRun <= 2 ? "%y" : "%Y";
    } else if (ch == L'g') {
      // the era: no strftime field
    } else {
      strFormat.append(nRun, ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    i += nRun;
  }
  return strFormat;
}

constexpr const char* kCMonths[12] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
constexpr const char* kCDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};

// Appends the text to pBuffer at nLength; false when it does not fit.
bool Put(char* pBuffer, std::size_t nSize, std::size_t& nLength, std::string_view str) {
  if (nLength + str.size() >= nSize) return false;
  std::memcpy(pBuffer + nLength, str.data(), str.size());
  nLength += str.size();
  return true;
}

bool PutNumber(char* pBuffer, std::size_t nSize, std::size_t& nLength, int nValue, int nWidth) {
  char digits[16];
  const int nDigits = std::snprintf(digits, sizeof digits, "%0*d", nWidth, nValue);
  return nDigits > 0 &&
         Put(pBuffer, nSize, nLength, std::string_view(digits, static_cast<std::size_t>(nDigits)));
}

}  // namespace

bool ReadTimeLocale(const char* pszLocaleName, STimeLocaleTexts& texts) {
  if (pszLocaleName != nullptr && IsCLocale(pszLocaleName)) {
    texts.dateFormat = "%m/%d/%y";
    for (std::size_t i = 0; i < 12; ++i) {
      texts.fullMonths[i] = kCMonths[i];
      texts.abbreviatedMonths[i] = std::string(kCMonths[i], 3);
      texts.altFullMonths[i].clear();
      texts.altAbbreviatedMonths[i].clear();
    }
    return true;
  }
  SLocaleName name;
  if (!ResolveLocale(pszLocaleName, name)) return false;
  UINT nCodePage = CP_ACP;
  if (!name.strCodeSet.empty()) {
    nCodePage = CodePageOfCodeSet(name.strCodeSet);
    if (nCodePage == 0 || !IsValidCodePage(nCodePage)) return false;
  }
  const wchar_t* pszLocale = LocaleArgument(name);
  texts.dateFormat = DateFormatOfPicture(LocaleText(pszLocale, LOCALE_SSHORTDATE));
  for (std::size_t i = 0; i < 12; ++i) {
    const auto nMonth = static_cast<LCTYPE>(i);
    texts.fullMonths[i] = ToCodePage(LocaleText(pszLocale, LOCALE_SMONTHNAME1 + nMonth), nCodePage);
    texts.abbreviatedMonths[i] =
        ToCodePage(LocaleText(pszLocale, LOCALE_SABBREVMONTHNAME1 + nMonth), nCodePage);
    // The forms that languages which inflect use inside a date ("stycznia").
    texts.altFullMonths[i] = ToCodePage(
        LocaleText(pszLocale, (LOCALE_SMONTHNAME1 + nMonth) | LOCALE_RETURN_GENITIVE_NAMES),
        nCodePage);
    texts.altAbbreviatedMonths[i] = ToCodePage(
        LocaleText(pszLocale, (LOCALE_SABBREVMONTHNAME1 + nMonth) | LOCALE_RETURN_GENITIVE_NAMES),
        nCodePage);
  }
  return true;
}

std::optional<std::string> ReadCodeSetName(const char* pszLocaleName) {
  if (pszLocaleName != nullptr && IsCLocale(pszLocaleName)) return std::string("ANSI_X3.4-1968");
  SLocaleName name;
  if (!ResolveLocale(pszLocaleName, name)) return std::nullopt;
  if (!name.strCodeSet.empty()) return name.strCodeSet;
  if (name.strWindowsName.empty()) return "CP" + std::to_string(GetACP());
  DWORD nCodePage = 0;
  if (GetLocaleInfoEx(
          name.strWindowsName.c_str(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
          reinterpret_cast<LPWSTR>(&nCodePage), sizeof nCodePage / sizeof(wchar_t)) == 0 ||
      nCodePage == 0) {
    return "CP" + std::to_string(GetACP());  // a locale with no ANSI code page of its own
  }
  return "CP" + std::to_string(nCodePage);
}

std::optional<std::string> ReadAnsiCodeSetName() { return "CP" + std::to_string(GetACP()); }

bool ReadLeadBytes(std::string_view strCodeSetName, std::bitset<256>& leadBytes) {
  const UINT nCodePage = CodePageOfCodeSet(std::string(strCodeSetName));
  if (nCodePage == 0 || nCodePage == CP_UTF8 || !IsValidCodePage(nCodePage)) return false;
  std::bitset<256> found;
  for (unsigned nByte = 0x80; nByte < 0x100; ++nByte) {
    if (IsDBCSLeadByteEx(nCodePage, static_cast<BYTE>(nByte))) found.set(nByte);
  }
  if (found.none()) return false;
  leadBytes = found;
  return true;
}

std::size_t FormatInCLocale(char* pBuffer, std::size_t nSize, const char* pszPattern,
                            const SCalendarTime& time) {
  // The C library's strftime follows the process locale, which the program
  // does not own here, and Windows' C library has no strftime_l: this is the
  // "C" locale's strftime written out (%c as the Microsoft C library has it,
  // "%m/%d/%y %H:%M:%S"; the POSIX additions %e, %D, %F, %R, %T, %C, %h).
  if (nSize == 0) return 0;
  std::size_t nLength = 0;
  const auto month = [&](bool bFull) {
    const char* psz = time.month >= 0 && time.month < 12 ? kCMonths[time.month] : "?";
    return bFull ? std::string_view(psz)
                 : std::string_view(psz, std::min<std::size_t>(3, std::strlen(psz)));
  };
  const auto day = [&](bool bFull) {
    const char* psz = time.dayOfWeek >= 0 && time.dayOfWeek < 7 ? kCDays[time.dayOfWeek] : "?";
    return bFull ? std::string_view(psz)
                 : std::string_view(psz, std::min<std::size_t>(3, std::strlen(psz)));
  };
  const int nHour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  const auto week = [&](int nFirstDay) {
    const int nWeekday = (time.dayOfWeek - nFirstDay + 7) % 7;
    return (time.dayOfYear + 7 - nWeekday) / 7;
  };
  for (const char* p = pszPattern; *p != '\0'; ++p) {
    bool bOk = true;
    if (*p != '%') {
      bOk = Put(pBuffer, nSize, nLength, std::string_view(p, 1));
    } else {
      ++p;
      if (*p == '#') ++p;  // the Microsoft flag for "no leading zeros" is not used here
      switch (*p) {
        case 'a':
          bOk = Put(pBuffer, nSize, nLength, day(false));
          break;
        case 'A':
          bOk = Put(pBuffer, nSize, nLength, day(true));
          break;
        case 'b':
          bOk = Put(pBuffer, nSize, nLength, month(false));
          break;
        case 'B':
          bOk = Put(pBuffer, nSize, nLength, month(true));
          break;
        case 'c':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2) &&
                Put(pBuffer, nSize, nLength, " ") &&
                PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'd':
          bOk = PutNumber(pBuffer, nSize, nLength, time.day, 2);
          break;
        case 'H':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2);
          break;
        case 'I':
          bOk = PutNumber(pBuffer, nSize, nLength, nHour12, 2);
          break;
        case 'j':
          bOk = PutNumber(pBuffer, nSize, nLength, time.dayOfYear + 1, 3);
          break;
        case 'm':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2);
          break;
        case 'M':
          bOk = PutNumber(pBuffer, nSize, nLength, time.minute, 2);
          break;
        case 'p':
          bOk = Put(pBuffer, nSize, nLength, time.hour < 12 ? "AM" : "PM");
          break;
        case 'S':
          bOk = PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'U':
          bOk = PutNumber(pBuffer, nSize, nLength, week(0), 2);
          break;
        case 'w':
          bOk = PutNumber(pBuffer, nSize, nLength, time.dayOfWeek, 1);
          break;
        case 'W':
          bOk = PutNumber(pBuffer, nSize, nLength, week(1), 2);
          break;
        case 'x':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2);
          break;
        case 'T':
        case 'X':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.second, 2);
          break;
        case 'y':
          bOk = PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2);
          break;
        case 'Y':
          bOk = PutNumber(pBuffer, nSize, nLength, time.year + 1900, 1);
          break;
        case 'C':
          bOk = PutNumber(pBuffer, nSize, nLength, (time.year + 1900) / 100, 2);
          break;
        case 'e': {
          char szDay[4];
          std::snprintf(szDay, sizeof szDay, "%2d", time.day);
          bOk = Put(pBuffer, nSize, nLength, szDay);
          break;
        }
        case 'h':
          bOk = Put(pBuffer, nSize, nLength, month(false));
          break;
        case 'n':
          bOk = Put(pBuffer, nSize, nLength, "\n");
          break;
        case 't':
          bOk = Put(pBuffer, nSize, nLength, "\t");
          break;
        case 'D':
          bOk = PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2) &&
                Put(pBuffer, nSize, nLength, "/") &&
                PutNumber(pBuffer, nSize, nLength, (time.year + 1900) % 100, 2);
          break;
        case 'F':
          bOk = PutNumber(pBuffer, nSize, nLength, time.year + 1900, 1) &&
                Put(pBuffer, nSize, nLength, "-") &&
                PutNumber(pBuffer, nSize, nLength, time.month + 1, 2) &&
                Put(pBuffer, nSize, nLength, "-") &&
                PutNumber(pBuffer, nSize, nLength, time.day, 2);
          break;
        case 'R':
          bOk = PutNumber(pBuffer, nSize, nLength, time.hour, 2) &&
                Put(pBuffer, nSize, nLength, ":") &&
                PutNumber(pBuffer, nSize, nLength, time.minute, 2);
          break;
        case '%':
          bOk = Put(pBuffer, nSize, nLength, "%");
          break;
        case '\0':
          --p;
          break;  // a lone "%" at the end writes nothing
        default:
          bOk = Put(pBuffer, nSize, nLength, std::string_view(p - 1, 2));
          break;
      }
    }
    if (!bOk) return 0;
  }
  pBuffer[nLength] = '\0';
  return nLength;
}
