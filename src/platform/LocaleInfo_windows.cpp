/*
 * Answers questions put in C library terms with Windows calls. "C" and "POSIX" get fixed answers;
 * any other name goes through ResolveLocale, which leaves the Windows name empty for the user's
 * own locale. ReadTimeLocale then fetches wide texts with LocaleText and converts the month names
 * with ToCodePage, while the date picture goes through DateFormatOfPicture. CodePageOfCodeSet
 * turns code set names into code page numbers, and its 0 for an unknown name makes ReadTimeLocale
 * and ReadLeadBytes return false.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/CLocaleFormat.h"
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
  // The modifier is cut off first, so that it cannot end up in the code set.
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
  // Compares without case and separators, so "utf8", "UTF-8" and "utf_8" share the key "UTF8".
  std::string strKey;
  for (const char ch : strCodeSet) {
    if (ch != '-' && ch != '_')
      strKey.push_back(static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch));
  }
  unsigned nNumber = 0;
  char chEnd = 0;
  if (strKey == "UTF8") return CP_UTF8;
  // The %c catches anything after the number: a count of 1 means that the number ends the name.
  // "ISO-8859-15" gives 28605, while "ISO-8859-1x" counts 2 and is turned down.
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

// The pointer may lead into name, so name must outlive its use and stay unchanged meanwhile.
const wchar_t* LocaleArgument(const SLocaleName& name) {
  return name.strWindowsName.empty() ? LOCALE_NAME_USER_DEFAULT : name.strWindowsName.c_str();
}

std::wstring LocaleText(const wchar_t* pszLocale, LCTYPE nType) {
  wchar_t buffer[128];
  // The length includes the terminating null, which is left off below: "May" is reported as 4 and
  // gives 3 characters. A failure, such as a text too long for the buffer, gives an empty string.
  const int nLength = GetLocaleInfoEx(pszLocale, nType, buffer, 128);
  return nLength > 0 ? std::wstring(buffer, static_cast<std::size_t>(nLength - 1)) : std::wstring();
}

std::string ToCodePage(const std::wstring& strWide, UINT nCodePage) {
  if (strWide.empty()) return std::string();
  const int nWide = static_cast<int>(strWide.size());
  // The first call only asks for the size and the second fills the string. The explicit length
  // keeps the terminator out of both; a length of 0 would be an error, hence the early return for
  // empty text.
  const int nBytes =
      WideCharToMultiByte(nCodePage, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return std::string();
  std::string str(static_cast<std::size_t>(nBytes), '\0');
  WideCharToMultiByte(nCodePage, 0, strWide.data(), nWide, str.data(), nBytes, nullptr, nullptr);
  return str;
}

// A Windows date picture ("dd.MM.yyyy", "M/d/yyyy") in strftime's terms.
std::string DateFormatOfPicture(const std::wstring& strPicture) {
  // Works run by run: "dd.MM.yyyy" splits into dd, a dot, MM, a dot and yyyy and gives "%d.%m.%Y".
  // One letter and two map to the same field, so "M/d/yyyy" gives "%m/%d/%Y"; three or more
  // letters of d or M select names.
  std::string strFormat;
  for (std::size_t i = 0; i < strPicture.size();) {
    const wchar_t ch = strPicture[i];
    std::size_t nRun = 1;
    while (i + nRun < strPicture.size() && strPicture[i + nRun] == ch) ++nRun;
    if (ch == L'\'') {  // quoted literal text
      // Letters inside quotes are text, so the d in 'de' does not become a field. Without a
      // closing quote the rest of the picture is text, and i then passes the end, which stops the
      // loop.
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
      // Separators are copied as often as they occur; one outside ASCII becomes '?', because the
      // format is not converted to a code page.
      strFormat.append(nRun, ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    i += nRun;
  }
  return strFormat;
}

}  // namespace

bool ReadTimeLocale(const char* pszLocaleName, STimeLocaleTexts& texts) {
  if (pszLocaleName != nullptr && IsCLocale(pszLocaleName)) {
    texts.dateFormat = "%m/%d/%y";
    for (std::size_t i = 0; i < 12; ++i) {
      texts.fullMonths[i] = kCLocaleMonths[i];
      texts.abbreviatedMonths[i] = std::string(kCLocaleMonths[i], 3);
      // Cleared because the caller's struct may still hold the names of a locale read earlier.
      texts.altFullMonths[i].clear();
      texts.altAbbreviatedMonths[i].clear();
    }
    return true;
  }
  SLocaleName name;
  if (!ResolveLocale(pszLocaleName, name)) return false;
  UINT nCodePage = CP_ACP;
  if (!name.strCodeSet.empty()) {
    // Locale and code page are both checked before the first write to texts, so a false return
    // leaves it as it was.
    nCodePage = CodePageOfCodeSet(name.strCodeSet);
    if (nCodePage == 0 || !IsValidCodePage(nCodePage)) return false;
  }
  const wchar_t* pszLocale = LocaleArgument(name);
  texts.dateFormat = DateFormatOfPicture(LocaleText(pszLocale, LOCALE_SSHORTDATE));
  for (std::size_t i = 0; i < 12; ++i) {
    // The month constants are consecutive in each group, so January's plus 8 is September's.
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
  // A code set in the name is returned as it is spelled there: "de_DE.utf8" gives "utf8".
  if (!name.strCodeSet.empty()) return name.strCodeSet;
  if (name.strWindowsName.empty()) return "CP" + std::to_string(GetACP());
  DWORD nCodePage = 0;
  // LOCALE_RETURN_NUMBER makes Windows store a DWORD instead of text, but the buffer size still
  // counts wide characters: 4 / 2 = 2.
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
  // Collected apart from leadBytes, which is replaced only when a lead byte was found. A
  // single-byte code page such as CP1252 has none and gives false.
  std::bitset<256> found;
  for (unsigned nByte = 0x80; nByte < 0x100; ++nByte) {
    if (IsDBCSLeadByteEx(nCodePage, static_cast<BYTE>(nByte))) found.set(nByte);
  }
  if (found.none()) return false;
  leadBytes = found;
  return true;
}
