/*
 * Turns arbitrary bytes into text fit for HTML, JSON, CSV, a terminal or plain UTF-8, and measures
 * and cuts such text by code points. The converters other than the CSV one share one scanner,
 * which copies runs of plain bytes in bulk and hands the rest, one character at a time, to a
 * callback holding the format's rules. Counting and cutting do no validation and expect text that
 * is already valid UTF-8, such as the terminal form. No state is kept between calls.
 */
#include "report/SafeText.h"

#include <cstdint>

#include "platform/Utf8Text.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends strText to strOut: runs of bytes for which bPlain(byte) holds as
// they are, every other valid character through fn(character), and
// fn(kReplacement) for each byte that begins none. Plain bytes must be ASCII.
template <typename P, typename F>
void ForEachCharacter(std::string_view strText, std::string& strOut, P&& bPlain, F&& fn) {
  // Each pass either ends the loop or moves nPos on by at least one byte, so malformed input
  // cannot stall it.
  std::size_t nPos = 0;
  while (nPos < strText.size()) {
    std::size_t nEnd = nPos;
    while (nEnd < strText.size() && bPlain(static_cast<unsigned char>(strText[nEnd]))) ++nEnd;
    strOut.append(strText.data() + nPos, nEnd - nPos);
    nPos = nEnd;
    if (nPos == strText.size()) break;
    // A length of 0 means no valid character starts here. Only one byte is then skipped, so a good
    // character right after a bad byte is still found: "\xB0x" gives U+FFFD and then "x".
    const std::size_t nLength = Utf8CharLength(strText, nPos);
    if (nLength == 0) {
      fn(kReplacement);
      ++nPos;
    } else {
      fn(strText.substr(nPos, nLength));
      nPos += nLength;
    }
  }
}

// Printable ASCII other than the characters in pszSpecial.
auto PlainExcept(const char* pszSpecial) {
  // The lambda keeps the pointer, not a copy of the characters, so pszSpecial must outlive it. The
  // callers pass string literals.
  return [pszSpecial](unsigned char c) {
    if (c < 0x20 || c >= 0x7F) return false;
    for (const char* p = pszSpecial; *p; ++p) {
      if (c == static_cast<unsigned char>(*p)) return false;
    }
    return true;
  };
}

// U+0080 to U+009F are encoded as C2 80 to C2 9F. The second byte needs no lower bound because ch
// is already a valid character.
bool IsC1(std::string_view ch) {
  return ch.size() == 2 && static_cast<unsigned char>(ch[0]) == 0xC2 &&
         static_cast<unsigned char>(ch[1]) < 0xA0;
}

}  // namespace

std::string ValidUtf8(std::string_view strText) {
  std::string strOut;
  strOut.reserve(strText.size());
  ForEachCharacter(
      strText, strOut, [](unsigned char c) { return c < 0x80; },
      [&](std::string_view ch) { strOut += ch; });
  return strOut;
}

std::string HtmlText(std::string_view strText) {
  std::string strOut;
  // The extra eighth is only a guess at the room for escapes; the string still grows when a text
  // needs more.
  strOut.reserve(strText.size() + strText.size() / 8);
  ForEachCharacter(strText, strOut, PlainExcept("&<>\"'"), [&](std::string_view ch) {
    // A replacement for a bad byte arrives as a three-byte character, so it passes both this test
    // and the C1 test and is appended as it is.
    if (ch.size() == 1) {
      switch (ch[0]) {
        case '&':
          strOut += "&amp;";
          return;
        case '<':
          strOut += "&lt;";
          return;
        case '>':
          strOut += "&gt;";
          return;
        case '"':
          strOut += "&quot;";
          return;
        case '\'':
          strOut += "&#39;";
          return;
        // Tab and line feed are not plain to the scanner, so they must be let through here, before
        // the control character test below replaces them.
        case '\t':
        case '\n':
          strOut += ch;
          return;
        default:
          break;
      }
      const auto c = static_cast<unsigned char>(ch[0]);
      if (c < 0x20 || c == 0x7F) {
        strOut += kReplacement;
        return;
      }
    } else if (IsC1(ch)) {
      strOut += kReplacement;
      return;
    }
    strOut += ch;
  });
  return strOut;
}

std::string JsonString(std::string_view strText) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string strOut;
  strOut.reserve(strText.size() + 2);
  strOut += '"';
  ForEachCharacter(strText, strOut, PlainExcept("\"\\<>&"), [&](std::string_view ch) {
    if (ch.size() == 1) {
      const auto c = static_cast<unsigned char>(ch[0]);
      switch (c) {
        case '"':
          strOut += "\\\"";
          return;
        case '\\':
          strOut += "\\\\";
          return;
        case '\n':
          strOut += "\\n";
          return;
        case '\r':
          strOut += "\\r";
          return;
        case '\t':
          strOut += "\\t";
          return;
        default:
          break;
      }
      if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
        strOut += "\\u00";
        strOut += kHex[c >> 4];
        strOut += kHex[c & 0xF];
        return;
      }
    } else if (ch == "\xE2\x80\xA8" || ch == "\xE2\x80\xA9") {
      // Line and paragraph separators end a line in older script parsers.
      strOut += ch == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
      return;
    }
    strOut += ch;
  });
  strOut += '"';
  return strOut;
}

std::string CsvField(std::string_view strText) {
  // An empty field or one without these four characters goes out unquoted.
  if (strText.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(strText);
  std::string strOut;
  strOut.reserve(strText.size() + 2);
  strOut += '"';
  for (const char c : strText) {
    // A quote is written twice, so a"b becomes "a""b" with the outer quotes.
    if (c == '"') strOut += '"';
    strOut += c;
  }
  strOut += '"';
  return strOut;
}

std::string TerminalText(std::string_view strText) {
  std::string strOut;
  strOut.reserve(strText.size());
  ForEachCharacter(strText, strOut, PlainExcept(""), [&](std::string_view ch) {
    // ch is never empty: it is a valid character or the replacement, so reading its first byte is
    // within bounds.
    const auto c = static_cast<unsigned char>(ch[0]);
    if ((ch.size() == 1 && (c < 0x20 || c == 0x7F)) || IsC1(ch)) {
      strOut += kReplacement;
    } else {
      strOut += ch;
    }
  });
  return strOut;
}

std::size_t CodePoints(std::string_view strText) {
  std::size_t nCount = 0;
  for (const char c : strText) {
    // Continuation bytes have the form 10xxxxxx and are left out, so C2 B0 counts once, for its
    // C2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++nCount;
  }
  return nCount;
}

std::string CutToColumns(std::string_view strText, std::size_t nColumns) {
  if (CodePoints(strText) <= nColumns) return std::string(strText);
  // Must come before the loop, where nColumns - 1 would wrap around for 0.
  if (nColumns == 0) return {};
  // Keep nColumns - 1 characters and the ellipsis.
  std::size_t nKept = 0;
  std::size_t nPos = 0;
  // Stops only at a byte that starts a character, so the cut never splits one. For three degree
  // signs and "x" cut to 3, two characters are kept, nPos stops at 4, and the ellipsis is the
  // third.
  while (nPos < strText.size()) {
    if ((static_cast<unsigned char>(strText[nPos]) & 0xC0) != 0x80) {
      if (nKept == nColumns - 1) break;
      ++nKept;
    }
    ++nPos;
  }
  return std::string(strText.substr(0, nPos)) + "\xE2\x80\xA6";
}
