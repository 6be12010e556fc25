/*
 * Reads CSV, JSON and Prometheus text back into structures, so that tests can compare values
 * instead of raw strings. CSV is read in one loop over a position, JSON by recursive descent over
 * a shared cursor, and Prometheus text line by line into families, with sets that remember the
 * HELP lines and series already met. A fault in the form is recorded as a non-fatal failure of the
 * running test, so the call still returns and the test goes on. Callers must therefore expect an
 * incomplete result after a failure.
 */
#include "report/tests/ReportFormats.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

namespace zelbrun_test {

namespace {

// Recursive-descent reader over one text. The methods share the cursor m_n, which stays at or
// below the text's size; a method that returns true leaves it just past what it read. After a
// false the cursor and the output may be half advanced, so the whole parse has to be given up.
class CJsonParser {
 public:
  explicit CJsonParser(const std::string& strText) : m_str(strText) {}

  // Accepts exactly one value with blanks around it. The final comparison rejects trailing text:
  // "null x" reads null, stops at x and fails.
  bool Parse(SJson& value) {
    if (!Value(value)) return false;
    Blank();
    return m_n == m_str.size();
  }

 private:
  void Blank() {
    while (m_n < m_str.size() &&
           (m_str[m_n] == ' ' || m_str[m_n] == '\n' || m_str[m_n] == '\r' || m_str[m_n] == '\t')) {
      ++m_n;
    }
  }
  // Moves the cursor only on a full match. A remainder shorter than the word compares unequal, so
  // no separate length check is needed.
  bool Literal(const char* psz) {
    const std::string strWord(psz);
    if (m_str.compare(m_n, strWord.size(), strWord) != 0) return false;
    m_n += strWord.size();
    return true;
  }
  // Writes the shortest UTF-8 form. U+20AC lies below 0x10000 and gives three bytes: 0xE0|0x2 =
  // E2, 0x80|0x02 = 82, 0x80|0x2C = AC. Surrogates must be combined or rejected by the caller,
  // since nothing here stops them.
  static void PutUtf8(std::string& strOut, std::uint32_t c) {
    if (c < 0x80) {
      strOut += static_cast<char>(c);
    } else if (c < 0x800) {
      strOut += static_cast<char>(0xC0 | (c >> 6));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      strOut += static_cast<char>(0xE0 | (c >> 12));
      strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      strOut += static_cast<char>(0xF0 | (c >> 18));
      strOut += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      strOut += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      strOut += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Reads exactly four hex digits, either case, high digit first. The length is checked up front,
  // so the loop can index without a test of its own.
  bool Hex4(std::uint32_t& c) {
    if (m_n + 4 > m_str.size()) return false;
    c = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = m_str[m_n++];
      c <<= 4;
      if (h >= '0' && h <= '9')
        c |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        c |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        c |= static_cast<std::uint32_t>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  // A raw UTF-8 character at m_n, checked as strictly as the report promises.
  bool RawCharacter(std::string& strOut) {
    // The caller must have checked that m_n is inside the text.
    const auto c = static_cast<unsigned char>(m_str[m_n]);
    // C0 and C1 could only start overlong two-byte forms, and F5 and above only codes past
    // U+10FFFF, so they get length 0 like a stray continuation byte.
    std::size_t nLength = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (nLength == 0 || m_n + nLength > m_str.size()) return false;
    // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    std::uint32_t nCode = nLength == 1 ? c : c & (0xFF >> (nLength + 1));
    for (std::size_t i = 1; i < nLength; ++i) {
      const auto t = static_cast<unsigned char>(m_str[m_n + i]);
      if ((t & 0xC0) != 0x80) return false;
      nCode = (nCode << 6) | (t & 0x3F);
    }
    // Smallest code that needs each length, indexed by the length itself; entry 0 is only a
    // filler. E0 80 AF decodes to 0x2F, below 0x800, and is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (nCode < kMin[nLength] || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) {
      return false;
    }
    strOut.append(m_str, m_n, nLength);
    m_n += nLength;
    return true;
  }
  bool String(std::string& strOut) {
    if (m_n >= m_str.size() || m_str[m_n] != '"') return false;
    ++m_n;
    while (m_n < m_str.size()) {
      const auto c = static_cast<unsigned char>(m_str[m_n]);
      if (c == '"') {
        ++m_n;
        return true;
      }
      // Control characters are allowed only as escapes, so a raw line feed or tab inside a string
      // is an error.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!RawCharacter(strOut)) return false;
        continue;
      }
      if (++m_n >= m_str.size()) return false;
      const char e = m_str[m_n++];
      switch (e) {
        case '"':
          strOut += '"';
          break;
        case '\\':
          strOut += '\\';
          break;
        case '/':
          strOut += '/';
          break;
        case 'b':
          strOut += '\b';
          break;
        case 'f':
          strOut += '\f';
          break;
        case 'n':
          strOut += '\n';
          break;
        case 'r':
          strOut += '\r';
          break;
        case 't':
          strOut += '\t';
          break;
        case 'u': {
          std::uint32_t nCode = 0;
          if (!Hex4(nCode)) return false;
          if (nCode >= 0xD800 && nCode <= 0xDBFF) {
            std::uint32_t nLow = 0;
            if (!Literal("\\u") || !Hex4(nLow) || nLow < 0xDC00 || nLow > 0xDFFF) return false;
            nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
          } else if (nCode >= 0xDC00 && nCode <= 0xDFFF) {
            return false;
          }
          PutUtf8(strOut, nCode);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // Chooses the form by the first character without consuming it, and calls itself for array items
  // and object members. Blanks after the value are left to the caller. The kind is set before the
  // content of a word, string, array or object has been checked, so it means nothing when the
  // result is false.
  bool Value(SJson& value) {
    Blank();
    if (m_n >= m_str.size()) return false;
    const char c = m_str[m_n];
    // The comma expression stores the kind first, then returns whether the whole word was there;
    // the next three lines work the same way.
    if (c == 'n') return value.kind = SJson::Kind::Null, Literal("null");
    if (c == 't') return value.kind = SJson::Kind::Bool, value.b = true, Literal("true");
    if (c == 'f') return value.kind = SJson::Kind::Bool, value.b = false, Literal("false");
    if (c == '"') return value.kind = SJson::Kind::String, String(value.text);
    if (c == '[') {
      value.kind = SJson::Kind::Array;
      ++m_n;
      Blank();
      // The empty array is settled before the loop, so inside the loop a value is required after
      // every comma: "[1,]" fails because "]" cannot start a value.
      if (m_n < m_str.size() && m_str[m_n] == ']') return ++m_n, true;
      while (true) {
        SJson item;
        if (!Value(item)) return false;
        value.items.push_back(std::move(item));
        Blank();
        if (m_n < m_str.size() && m_str[m_n] == ',') {
          ++m_n;
          continue;
        }
        if (m_n < m_str.size() && m_str[m_n] == ']') return ++m_n, true;
        return false;
      }
    }
    if (c == '{') {
      value.kind = SJson::Kind::Object;
      ++m_n;
      Blank();
      if (m_n < m_str.size() && m_str[m_n] == '}') return ++m_n, true;
      while (true) {
        Blank();
        std::string strName;
        // Names must be quoted strings. This also refuses a comma before the closing brace, as "}"
        // is not a quote.
        if (!String(strName)) return false;
        Blank();
        if (m_n >= m_str.size() || m_str[m_n++] != ':') return false;
        SJson member;
        if (!Value(member)) return false;
        // Members keep the order of the text, and repeated names are all stored; looking one up by
        // name finds the first.
        value.members.emplace_back(std::move(strName), std::move(member));
        Blank();
        if (m_n < m_str.size() && m_str[m_n] == ',') {
          ++m_n;
          continue;
        }
        if (m_n < m_str.size() && m_str[m_n] == '}') return ++m_n, true;
        return false;
      }
    }
    // A number: -? int frac? exp?
    const std::size_t nStart = m_n;
    // Any character not handled above also arrives here, and is refused when no digit is found.
    if (m_str[m_n] == '-') ++m_n;
    const auto Digits = [&] {
      const std::size_t n0 = m_n;
      while (m_n < m_str.size() && m_str[m_n] >= '0' && m_str[m_n] <= '9') ++m_n;
      return m_n > n0;
    };
    // A leading 0 ends the integer part. From "01" only the 0 is taken, and the left-over 1 then
    // fails in the caller, which expects a separator or the end.
    if (m_n < m_str.size() && m_str[m_n] == '0') {
      ++m_n;
    } else if (!Digits()) {
      return false;
    }
    // Steps over the point and then demands a digit, so "1." is refused.
    if (m_n < m_str.size() && m_str[m_n] == '.' && (++m_n, !Digits())) return false;
    if (m_n < m_str.size() && (m_str[m_n] == 'e' || m_str[m_n] == 'E')) {
      ++m_n;
      if (m_n < m_str.size() && (m_str[m_n] == '+' || m_str[m_n] == '-')) ++m_n;
      if (!Digits()) return false;
    }
    value.kind = SJson::Kind::Number;
    // The spelling is kept beside the double because the conversion loses it: 1.50 and 1.5 give
    // the same number.
    value.text = m_str.substr(nStart, m_n - nStart);
    value.number = std::strtod(value.text.c_str(), nullptr);
    return true;
  }

  // A reference, not a copy: the text must outlive the parser.
  const std::string& m_str;
  std::size_t m_n = 0;
};

}  // namespace

// The outer loop reads records and the inner one fields. The text a,"b,""c" followed by CR LF
// gives one record with the fields a and b,"c. Empty text gives no records, while a lone CR LF
// gives a record with one empty field. On a fault the complete records so far are returned and the
// unfinished one is dropped.
std::vector<std::vector<std::string>> ParseCsv(const std::string& strText) {
  std::vector<std::vector<std::string>> vecRecords;
  std::size_t nPos = 0;
  while (nPos < strText.size()) {
    std::vector<std::string> vecFields;
    while (true) {
      std::string strField;
      if (nPos < strText.size() && strText[nPos] == '"') {
        ++nPos;
        while (true) {
          if (nPos >= strText.size()) {
            ADD_FAILURE() << "CSV: unterminated quoted field";
            return vecRecords;
          }
          if (strText[nPos] == '"') {
            // A doubled quote must be tested before a single one is taken as the end of the field.
            if (nPos + 1 < strText.size() && strText[nPos + 1] == '"') {
              strField += '"';
              nPos += 2;
              continue;
            }
            ++nPos;
            break;
          }
          strField += strText[nPos++];
        }
      } else {
        while (nPos < strText.size() && strText[nPos] != ',' && strText[nPos] != '\r') {
          if (strText[nPos] == '"' || strText[nPos] == '\n') {
            ADD_FAILURE() << "CSV: quote or line feed in an unquoted field at " << nPos;
            return vecRecords;
          }
          strField += strText[nPos++];
        }
      }
      vecFields.push_back(std::move(strField));
      // A comma promises another field, so "a," before the CR LF yields a second, empty field.
      if (nPos < strText.size() && strText[nPos] == ',') {
        ++nPos;
        continue;
      }
      // Catches several faults at once: text after a closing quote, a CR without LF, and a last
      // record without its line end. At the end of the text the comparison is still valid and
      // simply differs.
      if (strText.compare(nPos, 2, "\r\n") != 0) {
        ADD_FAILURE() << "CSV: record not ended by CR LF at " << nPos;
        return vecRecords;
      }
      nPos += 2;
      break;
    }
    vecRecords.push_back(std::move(vecFields));
  }
  return vecRecords;
}

SJson ParseJson(const std::string& strText) {
  SJson value;
  // Only the first 300 bytes go into the message, to keep the failure of a large report readable.
  EXPECT_TRUE(CJsonParser(strText).Parse(value)) << "not valid JSON: " << strText.substr(0, 300);
  return value;
}

}  // namespace zelbrun_test

namespace zelbrun_test {

namespace {

bool IsMetricName(std::string_view str) {
  if (str.empty()) return false;
  for (std::size_t i = 0; i < str.size(); ++i) {
    const char c = str[i];
    const bool bLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    // Digits are allowed from the second character on.
    if (!bLetter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool IsLabelName(std::string_view str) {
  // Label names follow the metric rule, less the colon and the leading "__"; the empty name is
  // already refused by the first test.
  return IsMetricName(str) && str.find(':') == std::string_view::npos && !str.starts_with("__");
}

// Valid UTF-8: no overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(std::string_view str) {
  std::size_t i = 0;
  while (i < str.size()) {
    const auto b = static_cast<unsigned char>(str[i]);
    std::size_t nMore = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      nMore = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      nMore = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      nMore = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + nMore and must lie inside the text; a cut-off E2 82
    // gives 0 + 2 >= 2 and fails.
    if (i + nMore >= str.size()) return false;
    for (std::size_t k = 1; k <= nMore; ++k) {
      const auto t = static_cast<unsigned char>(str[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    // Two-byte forms need no check here, because C0 and C1 were refused as lead bytes. ED A0 80
    // decodes to 0xD800, a surrogate, and fails.
    if ((nMore == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (nMore == 3 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    i += nMore + 1;
  }
  return true;
}

// A float as Go's strconv.ParseFloat reads the format's values.
bool IsFloatText(std::string_view str) {
  // These spellings are matched whole and with case; "nan" falls through and fails for want of
  // digits.
  if (str == "NaN" || str == "+Inf" || str == "-Inf") return true;
  std::size_t i = 0;
  if (i < str.size() && (str[i] == '+' || str[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass but "." does not.
  std::size_t nDigits = 0;
  while (i < str.size() && std::isdigit(static_cast<unsigned char>(str[i]))) ++i, ++nDigits;
  if (i < str.size() && str[i] == '.') {
    ++i;
    while (i < str.size() && std::isdigit(static_cast<unsigned char>(str[i]))) ++i, ++nDigits;
  }
  if (nDigits == 0) return false;
  if (i < str.size() && (str[i] == 'e' || str[i] == 'E')) {
    ++i;
    if (i < str.size() && (str[i] == '+' || str[i] == '-')) ++i;
    std::size_t nExp = 0;
    while (i < str.size() && std::isdigit(static_cast<unsigned char>(str[i]))) ++i, ++nExp;
    if (nExp == 0) return false;
  }
  // Left-over characters make the text invalid, as in "1.5x".
  return i == str.size();
}

// Takes one optional minus and then digits only; a lone "-" becomes empty and is refused. The size
// of the number is not checked.
bool IsTimestampText(std::string_view str) {
  if (str.starts_with('-')) str.remove_prefix(1);
  return !str.empty() && str.find_first_not_of("0123456789") == std::string_view::npos;
}

// Meant for a single text: Parse moves the families out, but the sets of HELP names and series
// stay filled, so a second text needs a new object.
class CPromParser {
 public:
  // Fails the running test at the first fault and returns what came before.
  std::vector<SPromFamily> Parse(const std::string& strText) {
    if (!strText.empty() && strText.back() != '\n') return Fail("text not ended by LF", 0);
    std::size_t nStart = 0;
    std::size_t nLine = 1;
    while (nStart < strText.size()) {
      // Always finds a line feed, because the text was checked to end in one.
      const std::size_t nEnd = strText.find('\n', nStart);
      const std::string_view strLine(strText.data() + nStart, nEnd - nStart);
      if (!Line(strLine, nLine)) return std::move(m_vecFamilies);
      nStart = nEnd + 1;
      ++nLine;
    }
    return std::move(m_vecFamilies);
  }

 private:
  std::vector<SPromFamily> Fail(const std::string& strWhy, std::size_t nLine) {
    ADD_FAILURE() << "Prometheus text, line " << nLine << ": " << strWhy;
    return std::move(m_vecFamilies);
  }
  bool Bad(const std::string& strWhy, std::size_t nLine) {
    Fail(strWhy, nLine);
    return false;
  }

  // The pointer leads into the vector and is good only until the next family is added.
  SPromFamily* Family(const std::string& strName) {
    for (SPromFamily& family : m_vecFamilies) {
      if (family.name == strName) return &family;
    }
    return nullptr;
  }

  // A family that HELP or TYPE may still describe: new, or without samples.
  SPromFamily* Describable(const std::string& strName, std::size_t nLine) {
    SPromFamily* pFamily = Family(strName);
    // The new family takes its place in the list now, even if no sample ever follows.
    if (!pFamily) {
      m_vecFamilies.push_back({strName, "", "", {}});
      return &m_vecFamilies.back();
    }
    if (!pFamily->samples.empty()) {
      Bad("HELP or TYPE after the samples of " + strName, nLine);
      return nullptr;
    }
    return pFamily;
  }

  bool Line(std::string_view strLine, std::size_t nLine) {
    if (!IsUtf8(strLine)) return Bad("not valid UTF-8", nLine);
    if (strLine.starts_with("# HELP ") || strLine.starts_with("# TYPE ")) {
      // Both prefixes are seven characters long and differ at index 2.
      const bool bHelp = strLine[2] == 'H';
      std::string_view strRest = strLine.substr(7);
      const std::size_t nBlank = strRest.find(' ');
      const std::string strName(strRest.substr(0, nBlank));
      if (!IsMetricName(strName)) return Bad("bad metric name \"" + strName + "\"", nLine);
      if (nBlank == std::string_view::npos) return Bad("HELP or TYPE without text", nLine);
      strRest.remove_prefix(nBlank + 1);
      SPromFamily* pFamily = Describable(strName, nLine);
      if (!pFamily) return false;
      if (bHelp) {
        // A set is needed because a HELP text may be empty, so an empty help field does not prove
        // that no HELP line came. For TYPE the field itself is enough, since an empty type is
        // refused.
        if (m_setHelp.contains(strName)) return Bad("second HELP for " + strName, nLine);
        m_setHelp.insert(strName);
        for (std::size_t i = 0; i < strRest.size(); ++i) {
          if (strRest[i] != '\\') {
            pFamily->help += strRest[i];
          } else if (i + 1 < strRest.size() && (strRest[i + 1] == '\\' || strRest[i + 1] == 'n')) {
            pFamily->help += strRest[++i] == 'n' ? '\n' : '\\';
          } else {
            return Bad("bad escape in HELP", nLine);
          }
        }
      } else {
        if (!pFamily->type.empty()) return Bad("second TYPE for " + strName, nLine);
        // The rest of the line is compared whole, so a trailing blank makes the type unknown.
        if (strRest != "counter" && strRest != "gauge" && strRest != "histogram" &&
            strRest != "summary" && strRest != "untyped") {
          return Bad("unknown type \"" + std::string(strRest) + "\"", nLine);
        }
        pFamily->type = strRest;
      }
      return true;
    }
    if (strLine.starts_with('#') || strLine.empty()) {
      return Bad("a line that is neither HELP, TYPE nor a sample", nLine);
    }
    return Sample(strLine, nLine);
  }

  // Cuts the line into name, optional labels, value and optional timestamp, then checks it against
  // earlier samples. For x{a="b"} 5 17 the name is x, the value 5 and the timestamp 17. The sample
  // is stored only after every check has passed.
  bool Sample(std::string_view strLine, std::size_t nLine) {
    SPromSample sample;
    std::size_t i = 0;
    while (i < strLine.size() && strLine[i] != '{' && strLine[i] != ' ') ++i;
    sample.name = strLine.substr(0, i);
    if (!IsMetricName(sample.name)) return Bad("bad metric name \"" + sample.name + "\"", nLine);
    if (i < strLine.size() && strLine[i] == '{') {
      ++i;
      // Ends at once for "{}", and also after a comma that is directly followed by "}".
      while (i < strLine.size() && strLine[i] != '}') {
        const std::size_t nEq = strLine.find('=', i);
        if (nEq == std::string_view::npos) return Bad("label without =", nLine);
        const std::string strLabel(strLine.substr(i, nEq - i));
        if (!IsLabelName(strLabel)) return Bad("bad label name \"" + strLabel + "\"", nLine);
        for (const auto& [name, value] : sample.labels) {
          if (name == strLabel) return Bad("label " + strLabel + " twice", nLine);
        }
        i = nEq + 1;
        if (i >= strLine.size() || strLine[i] != '"') return Bad("label value not quoted", nLine);
        ++i;
        std::string strValue;
        for (;; ++i) {
          if (i >= strLine.size()) return Bad("unterminated label value", nLine);
          const char c = strLine[i];
          if (c == '"') break;
          if (c != '\\') {
            strValue += c;
            continue;
          }
          if (++i >= strLine.size()) return Bad("unterminated label value", nLine);
          if (strLine[i] == '\\' || strLine[i] == '"') {
            strValue += strLine[i];
          } else if (strLine[i] == 'n') {
            strValue += '\n';
          } else {
            return Bad(std::string("bad escape \\") + strLine[i] + " in a label value", nLine);
          }
        }
        ++i;  // the closing quote
        sample.labels.emplace_back(strLabel, std::move(strValue));
        if (i < strLine.size() && strLine[i] == ',') {
          ++i;
        } else if (i >= strLine.size() || strLine[i] != '}') {
          return Bad("label not followed by , or }", nLine);
        }
      }
      if (i >= strLine.size()) return Bad("labels not closed by }", nLine);
      ++i;
    }
    if (i >= strLine.size() || strLine[i] != ' ') return Bad("no blank before the value", nLine);
    std::string_view strRest = strLine.substr(i + 1);
    // Exactly one blank separates the parts: a second one before the value leaves the value empty,
    // and one at the end of the line leaves the timestamp empty; both are refused.
    const std::size_t nBlank = strRest.find(' ');
    sample.value = strRest.substr(0, nBlank);
    if (!IsFloatText(sample.value)) return Bad("bad value \"" + sample.value + "\"", nLine);
    if (nBlank != std::string_view::npos) {
      sample.timestamp = strRest.substr(nBlank + 1);
      if (!IsTimestampText(sample.timestamp)) {
        return Bad("bad timestamp \"" + sample.timestamp + "\"", nLine);
      }
    }

    // Labels are sorted in a copy, so {a="1",b="2"} and {b="2",a="1"} count as one series while
    // the sample keeps the written order. The timestamp is not part of the key, so a series may
    // not return with another one.
    std::vector<std::pair<std::string, std::string>> vecKey = sample.labels;
    std::sort(vecKey.begin(), vecKey.end());
    std::string strKey = sample.name;
    // The NUL separators keep a="bc" apart from ab="c".
    for (const auto& [name, value] : vecKey) strKey += '\0' + name + '\0' + value;
    if (!m_setSeries.insert(strKey).second) return Bad("series repeated: " + sample.name, nLine);

    SPromFamily* pFamily = Family(sample.name);
    if (!pFamily) {
      m_vecFamilies.push_back({sample.name, "", "", {}});
      pFamily = &m_vecFamilies.back();
    } else if (!pFamily->samples.empty() && pFamily != &m_vecFamilies.back()) {
      return Bad("samples of " + sample.name + " not together", nLine);
    }
    // Safe to settle now, because Describable refuses a TYPE line once the family has samples.
    if (pFamily->type.empty()) pFamily->type = "untyped";
    if (pFamily->type == "counter" && (sample.value == "NaN" || sample.value.starts_with('-'))) {
      return Bad("counter below 0 or NaN", nLine);
    }
    pFamily->samples.push_back(std::move(sample));
    return true;
  }

  // In order of first mention, whether by HELP, TYPE or a sample.
  std::vector<SPromFamily> m_vecFamilies;
  std::set<std::string> m_setHelp;
  std::set<std::string> m_setSeries;
};

}  // namespace

std::vector<SPromFamily> ParsePrometheus(const std::string& strText) {
  return CPromParser().Parse(strText);
}

const SPromFamily& PromFamily(const std::vector<SPromFamily>& vecFamilies,
                              const std::string& strName) {
  for (const SPromFamily& family : vecFamilies) {
    if (family.name == strName) return family;
  }
  // Static, so the returned reference stays valid. A family that is found lies in the caller's
  // vector, which must outlive the reference.
  static const SPromFamily missing;
  ADD_FAILURE() << "Prometheus text: no family " << strName;
  return missing;
}

}  // namespace zelbrun_test
