// SafeText: rule texts made safe for each report format. A rule text is data
// from a log: any bytes, of any length, possibly not UTF-8.
//
// Promises:
// - ValidUtf8 gives the text with every byte that begins no valid UTF-8
//   character (no overlong form, surrogate or code point past U+10FFFF)
//   replaced by U+FFFD; valid text comes back unchanged.
// - HtmlText gives valid UTF-8 with & < > " ' written as character
//   references, fit for element content and quoted attribute values; control
//   characters other than tab and line feed become U+FFFD, as HTML forbids
//   them.
// - JsonString gives a JSON string literal in quotes, valid UTF-8, with
//   quote, backslash and every control character escaped, and < > & as
//   \u escapes, so the text is safe to embed in a page too.
// - CsvField gives an RFC 4180 field: the bytes unchanged, in double quotes
//   (inner quotes doubled) when they hold a comma, quote, CR or LF.
// - TerminalText gives valid UTF-8 with every control character (C0, DEL,
//   C1) as U+FFFD, so that no name moves the cursor or sends an escape
//   sequence to the terminal.
// - CutToColumns cuts a terminal text to at most nColumns characters (code
//   points; wide characters are not measured), ending in "…" when cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::string ValidUtf8(std::string_view strText);
std::string HtmlText(std::string_view strText);
std::string JsonString(std::string_view strText);
std::string CsvField(std::string_view strText);
std::string TerminalText(std::string_view strText);

// The number of code points of valid UTF-8 text.
std::size_t CodePoints(std::string_view strText);
std::string CutToColumns(std::string_view strText, std::size_t nColumns);
