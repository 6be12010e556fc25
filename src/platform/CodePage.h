// CCodePage: the user's character set: on Windows the ANSI code page
// (GetACP), on POSIX its counterpart, the code set of LC_CTYPE, taken once
// without changing the process locale. The C/POSIX locale counts as UTF-8.
// Where the system knows a double-byte code page's lead bytes (Windows:
// IsDBCSLeadByteEx), the page found from the system uses them.
//
// Promises: searches are exact, case-sensitive and go character by
// character, so in a double-byte code set (Shift_JIS, GBK/GB18030, Big5,
// EUC-KR/UHC) no match begins on a trail byte. UTF-8 and single-byte code
// sets are plain byte searches, which is exact for the ASCII patterns
// searched. Positions count bytes; a start position must lie on a character
// boundary (0 always does). No call throws except Replace, which may throw
// std::bad_alloc.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ByteSearch.h"

class CEnvironment;

class CCodePage {
 public:
  enum class Kind { SingleByte, Utf8, ShiftJis, Gbk, Gb18030, Big5, Uhc };

  explicit CCodePage(Kind kind = Kind::Utf8) : m_kind(kind) {}

  // Windows: the ANSI code page. POSIX: the code set of the process
  // environment's LC_CTYPE (LC_ALL, LC_CTYPE, LANG: the first that is set
  // and not empty). Where that locale is not
  // installed, the code set named in the variable ("ja_JP.SJIS") is used;
  // with no name at all the result is UTF-8.
  static CCodePage FromEnvironment();
  // The same for the locale variables of a given environment.
  static CCodePage FromEnvironment(const CEnvironment& environment);
  // The code set named as nl_langinfo(CODESET) names it ("UTF-8",
  // "ISO-8859-1", "SHIFT_JIS", "GBK", ...), without regard to case, "-" and
  // "_". Unknown names count as single-byte. "CP<n>" names a Windows code
  // page (CP1252 single-byte, CP65001 UTF-8, CP54936 GB18030).
  static CCodePage FromCodeSetName(std::string_view strCodeSet);

  Kind GetKind() const { return m_kind; }
  bool IsDoubleByte() const { return m_kind != Kind::SingleByte && m_kind != Kind::Utf8; }

  // Position of the first occurrence of pattern at or after start, or npos.
  std::size_t Find(std::string_view text, std::string_view pattern, std::size_t start = 0) const {
    return IsDoubleByte() ? FindByCharacters(text, pattern, start)
                          : FindBytes(text, pattern, start);
  }
  // Position of the last occurrence of the one-byte character ch, or npos.
  std::size_t FindLast(std::string_view text, char ch) const {
    return IsDoubleByte() ? FindLastByCharacters(text, ch) : FindLastByte(text, ch);
  }
  // The first character boundary at or past nTarget (at most text.size()),
  // characters counted from text's first byte. Lets a long text be searched
  // in windows that each begin on a boundary.
  std::size_t BoundaryAtOrAfter(std::string_view text, std::size_t nTarget) const;
  // Replaces every character ch in text by replacement, in place.
  void Replace(std::string& text, char ch, std::string_view replacement) const;
  // The degree sign: the byte 0xB0, or C2 B0 in UTF-8.
  std::string_view DegreeSign() const;

 private:
  // Find and FindLast in a double-byte code page.
  std::size_t FindByCharacters(std::string_view text, std::string_view pattern,
                               std::size_t start) const;
  std::size_t FindLastByCharacters(std::string_view text, char ch) const;
  // Length in bytes of the character that begins at text[pos] (pos < size);
  // never reaches past the end of text.
  std::size_t CharLength(std::string_view text, std::size_t pos) const;
  // Steps nBoundary, a character boundary, by characters until it reaches or
  // passes nTarget.
  void StepTo(std::string_view text, std::size_t& nBoundary, std::size_t nTarget) const;

  Kind m_kind;
  // The system's lead bytes of this code page, used instead of the built-in
  // ranges when m_bSystemLeadBytes is set.
  bool m_bSystemLeadBytes = false;
  std::bitset<256> m_leadBytes;
};
