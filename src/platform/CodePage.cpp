/*
 * Works out which code set the user's narrow texts are in, and searches and edits such texts by
 * whole characters. The factories turn a system or locale name into a Kind; CharLength then gives
 * the size of one character by that Kind. The searches and Replace build on it, because in a
 * double-byte set the second byte of a character can equal an ASCII character such as a backslash.
 * Boundaries can be found only by stepping forward from a known one, so the walks run from front
 * to back.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Environment.h"
#include "platform/LocaleInfo.h"

namespace {

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Upper case, without "-", "_", "." and blanks: "Shift_JIS" -> "SHIFTJIS".
std::string NormalizeCodeSetName(std::string_view strName) {
  std::string strKey;
  strKey.reserve(strName.size());
  for (char c : strName) {
    if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
    strKey.push_back(AsciiUpper(c));
  }
  return strKey;
}

// The name must be in the form that NormalizeCodeSetName returns, as it is compared byte for byte:
// an entry with a hyphen or a small letter would never match.
struct SCodeSetName {
  std::string_view name;
  CCodePage::Kind kind;
};

// Normalised names. "ANSI_X3.4-1968" and "US-ASCII" are the code sets of the
// C/POSIX locale, which counts as UTF-8.
constexpr SCodeSetName kCodeSetNames[] = {
    {"UTF8", CCodePage::Kind::Utf8},
    {"ANSIX341968", CCodePage::Kind::Utf8},
    {"ASCII", CCodePage::Kind::Utf8},
    {"USASCII", CCodePage::Kind::Utf8},
    {"SHIFTJIS", CCodePage::Kind::ShiftJis},
    {"SJIS", CCodePage::Kind::ShiftJis},
    {"CP932", CCodePage::Kind::ShiftJis},
    {"MS932", CCodePage::Kind::ShiftJis},
    {"WINDOWS31J", CCodePage::Kind::ShiftJis},
    {"MSKANJI", CCodePage::Kind::ShiftJis},
    {"GBK", CCodePage::Kind::Gbk},
    {"CP936", CCodePage::Kind::Gbk},
    {"MS936", CCodePage::Kind::Gbk},
    {"WINDOWS936", CCodePage::Kind::Gbk},
    {"GB2312", CCodePage::Kind::Gbk},
    {"EUCCN", CCodePage::Kind::Gbk},
    {"GB18030", CCodePage::Kind::Gb18030},
    {"BIG5", CCodePage::Kind::Big5},
    {"BIG5HKSCS", CCodePage::Kind::Big5},
    {"CP950", CCodePage::Kind::Big5},
    {"MS950", CCodePage::Kind::Big5},
    {"WINDOWS950", CCodePage::Kind::Big5},
    {"EUCKR", CCodePage::Kind::Uhc},
    {"UHC", CCodePage::Kind::Uhc},
    {"CP949", CCodePage::Kind::Uhc},
    {"MS949", CCodePage::Kind::Uhc},
    {"WINDOWS949", CCodePage::Kind::Uhc},
    {"KSC56011987", CCodePage::Kind::Uhc},
    {"CP65001", CCodePage::Kind::Utf8},
    {"CP54936", CCodePage::Kind::Gb18030},
};

}  // namespace

// A name that is not in the table, an empty one included, counts as a single-byte set.
CCodePage CCodePage::FromCodeSetName(std::string_view strCodeSet) {
  const std::string strKey = NormalizeCodeSetName(strCodeSet);
  for (const SCodeSetName& entry : kCodeSetNames) {
    if (entry.name == strKey) return CCodePage(entry.kind);
  }
  return CCodePage(Kind::SingleByte);
}

CCodePage CCodePage::FromEnvironment() {
  if (const std::optional<std::string> strAnsi = ReadAnsiCodeSetName()) {
    CCodePage codePage = FromCodeSetName(*strAnsi);
    // Gb18030 keeps the built-in lead byte range. For the other double-byte sets the flag records
    // whether the system's table was read; if not, CharLength falls back on its own ranges.
    if (codePage.IsDoubleByte() && codePage.m_kind != Kind::Gb18030) {
      codePage.m_bSystemLeadBytes = ReadLeadBytes(*strAnsi, codePage.m_leadBytes);
    }
    return codePage;
  }
  return FromEnvironment(CEnvironment::FromProcess());
}

CCodePage CCodePage::FromEnvironment(const CEnvironment& environment) {
  // The locale name that selects LC_CTYPE, looked up in the order the C
  // library uses; no name selects the "C" locale.
  std::string strLocaleName = "C";
  for (const char* pszVariable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<std::string> strValue = environment.Get(pszVariable);
    // An empty variable counts as unset: with LC_ALL empty and LANG=ja_JP.SJIS, LANG decides.
    if (!strValue || strValue->empty()) continue;
    strLocaleName = std::move(*strValue);
    break;
  }
  // The user's LC_CTYPE locale, without touching the process locale.
  if (const std::optional<std::string> strCodeSet = ReadCodeSetName(strLocaleName.c_str())) {
    return FromCodeSetName(*strCodeSet);
  }
  // The locale is not installed: use the code set that its name carries
  // ("ja_JP.SJIS@euro" gives "SJIS").
  const std::string_view strName(strLocaleName);
  const std::size_t nDot = strName.find('.');
  // A name without a code set, such as "C", counts as UTF-8, while an unknown code set after the
  // dot gives a single-byte set.
  if (nDot == std::string_view::npos) return CCodePage(Kind::Utf8);
  std::string_view strCodeSet = strName.substr(nDot + 1);
  strCodeSet = strCodeSet.substr(0, strCodeSet.find('@'));
  return FromCodeSetName(strCodeSet);
}

// The length in bytes (1, 2 or 4) of the character that begins at pos, which must be a boundary
// below text.size(). The result never reaches past the text's end. In UTF-8 every byte counts as a
// character of its own. In Shift_JIS the bytes 83 5C give 2, so the 5C is not taken for a
// backslash.
std::size_t CCodePage::CharLength(std::string_view text, std::size_t pos) const {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x81) return 1;
  bool bLead = false;
  if (m_bSystemLeadBytes) {
    bLead = m_leadBytes.test(c);
  } else {
    switch (m_kind) {
      case Kind::SingleByte:
      case Kind::Utf8:
        return 1;
      case Kind::ShiftJis:
        bLead = InRange(c, 0x81, 0x9F) || InRange(c, 0xE0, 0xFC);
        break;
      case Kind::Gbk:
      case Kind::Gb18030:
      case Kind::Big5:
      case Kind::Uhc:
        // c is at least 0x81 here, so this is the range 0x81 to 0xFE; 0xFF stands alone.
        bLead = c <= 0xFE;
        break;
    }
  }
  const std::size_t nLeft = text.size() - pos;
  // A lead byte cut off from its second byte by the end of the text counts as one character.
  if (!bLead || nLeft < 2) return 1;
  // A digit as second byte marks the four-byte form, as two-byte characters of GB18030 have a
  // second byte from 0x40 on: 81 30 81 30 gives 4.
  if (m_kind == Kind::Gb18030 && nLeft >= 4 &&
      InRange(static_cast<unsigned char>(text[pos + 1]), 0x30, 0x39) &&
      InRange(static_cast<unsigned char>(text[pos + 2]), 0x81, 0xFE) &&
      InRange(static_cast<unsigned char>(text[pos + 3]), 0x30, 0x39)) {
    return 4;
  }
  return 2;
}

// Moves nBoundary, which must be a character boundary, forward to the first boundary at or after
// nTarget. It ends beyond nTarget when that lies inside a character: for 83 5C 41 in Shift_JIS,
// target 1 ends at 2.
void CCodePage::StepTo(std::string_view text, std::size_t& nBoundary, std::size_t nTarget) const {
  while (nBoundary < nTarget) {
    if (static_cast<unsigned char>(text[nBoundary]) < 0x81) {
      ++nBoundary;  // no lead byte of any code set
    } else {
      nBoundary += CharLength(text, nBoundary);
    }
  }
}

// start must itself be a character boundary, since the stepping begins there.
std::size_t CCodePage::FindByCharacters(std::string_view text, std::string_view pattern,
                                        std::size_t start) const {
  if (start > text.size()) return std::string_view::npos;
  // Byte search for candidates; a candidate counts only where it begins on a
  // character boundary, which is found by stepping characters up to it.
  std::size_t nBoundary = start;
  std::size_t nFrom = start;
  for (;;) {
    const std::size_t nHit = FindBytes(text, pattern, nFrom);
    if (nHit == std::string_view::npos) return nHit;
    StepTo(text, nBoundary, nHit);
    if (nBoundary == nHit) return nHit;
    // The hit lay inside a character. nBoundary is kept and only moves forward, so the text is
    // stepped through once however many hits are rejected. Looking for 5C in the Shift_JIS bytes
    // 83 5C 5C rejects position 1 and returns 2.
    nFrom = nHit + 1;
  }
}

// Searches from the front, since a byte seen from the end does not tell whether it begins a
// character; the last hit on a boundary wins.
std::size_t CCodePage::FindLastByCharacters(std::string_view text, char ch) const {
  std::size_t nLast = std::string_view::npos;
  std::size_t nBoundary = 0;
  std::size_t nFrom = 0;
  for (;;) {
    const std::size_t nHit = text.find(ch, nFrom);
    if (nHit == std::string_view::npos) return nLast;
    StepTo(text, nBoundary, nHit);
    if (nBoundary == nHit) nLast = nHit;
    nFrom = nHit + 1;
  }
}

std::size_t CCodePage::BoundaryAtOrAfter(std::string_view text, std::size_t nTarget) const {
  nTarget = std::min(nTarget, text.size());
  if (!IsDoubleByte()) return nTarget;
  std::size_t nBoundary = 0;
  StepTo(text, nBoundary, nTarget);
  return nBoundary;
}

void CCodePage::Replace(std::string& text, char ch, std::string_view replacement) const {
  std::size_t nPos = Find(text, std::string_view(&ch, 1));
  if (nPos == std::string::npos) return;
  // Without double-byte characters a one-byte replacement can be made in place, as no hit can be
  // part of a longer character.
  if (!IsDoubleByte() && replacement.size() == 1) {
    std::replace(text.begin() + static_cast<std::ptrdiff_t>(nPos), text.end(), ch, replacement[0]);
    return;
  }
  // Copies character by character from the first hit on, so a byte equal to ch inside a longer
  // character stays. An empty replacement removes ch, and inserted text is not searched again.
  std::string strResult(text, 0, nPos);
  const std::string_view strText(text);
  while (nPos < strText.size()) {
    const std::size_t nLength = CharLength(strText, nPos);
    if (nLength == 1 && strText[nPos] == ch) {
      strResult.append(replacement);
    } else {
      strResult.append(strText.substr(nPos, nLength));
    }
    nPos += nLength;
  }
  // Assigned only now, because strText still views the old contents during the loop.
  text = std::move(strResult);
}

// U+00B0 takes two bytes in UTF-8; the single byte is its Latin-1 form. Both views point to
// literals and so outlive the object.
std::string_view CCodePage::DegreeSign() const {
  return m_kind == Kind::Utf8 ? std::string_view("\xC2\xB0") : std::string_view("\xB0");
}
