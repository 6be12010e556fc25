// The pure pieces of the log scanner: the date text of a head line and the
// rule text of a rule line. No file and no database in here; the import loop
// (CImportState::ProcessLogfile) reads the lines and calls these.
//
// Promises: positions count bytes; searches go character by character in the
// given code page; no text is trimmed. The output strings are overwritten
// (their capacity is reused, so a loop that passes the same strings does not
// allocate per line) and left empty when a call returns false. Nothing throws
// except std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

// The marker of a head line.
inline constexpr std::string_view kNewMatchMarker = "--- New match";
// The marker of a rule line, and how far the rule's text lies behind its
// start ("valid:" and the two bytes behind it).
inline constexpr std::string_view kValidMarker = "valid:";
inline constexpr std::size_t kValidSkip = 8;

// False when strLine holds no kNewMatchMarker. Otherwise strDateText becomes
// the date of the entry, "%02i. %s %04i %s" of day, month text, year + 1900
// and time text, cut from the head text (the bytes before the first marker)
// at bytes 0-1 (day), 3-5 (month text), 7-10 (year less 1900) and 12 to the
// end (time text). A field reaching past the head text takes what is there;
// one beginning at or past its end is empty.
bool BuildEntryDateText(std::string_view strLine, const CCodePage& codePage,
                        std::string& strDateText);

// BuildEntryDateText for the head lines of a log, one after another: the
// day, month and year part of the date text is built again only when the
// head line's first 12 bytes differ from those of the head line before.
class CEntryDateTexts {
 public:
  bool Build(std::string_view strLine, const CCodePage& codePage, std::string& strDateText);

 private:
  std::string m_strHeadStart;  // the first 12 bytes of the last head text that had them
  std::string m_strTextStart;  // the date text of those bytes: all but the time text
};

// The rule text of a rule line: after the first "valid:" and the two bytes
// behind it, the text up to the first "]]", of that the part after the last
// "[". False (and strRule empty) when a step finds nothing or the rule text
// is empty.
bool CutRuleText(std::string_view strLine, const CCodePage& codePage, std::string& strRule);

// An integer as C's atoi reads it: leading blanks, tabs, LF, VT, FF and CR
// skipped, one "+" or "-", then decimal digits up to the first non-digit; no
// digits give 0. Values beyond 32 bits are clamped to INT_MIN / INT_MAX.
int ParseLogInteger(std::string_view strText);
