#include "report/tests/ReportFormats.h"

#include <cstdint>
#include <cstdlib>

namespace zelbrun_test {

namespace {

class CJsonParser {
 public:
  explicit CJsonParser(const std::string& strText) : m_str(strText) {}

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
  bool Literal(const char* psz) {
    const std::string strWord(psz);
    if (m_str.compare(m_n, strWord.size(), strWord) != 0) return false;
    m_n += strWord.size();
    return true;
  }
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
    const auto c = static_cast<unsigned char>(m_str[m_n]);
    std::size_t nLength = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    if (nLength == 0 || m_n + nLength > m_str.size()) return false;
    std::uint32_t nCode = nLength == 1 ? c : c & (0xFF >> (nLength + 1));
    for (std::size_t i = 1; i < nLength; ++i) {
      const auto t = static_cast<unsigned char>(m_str[m_n + i]);
      if ((t & 0xC0) != 0x80) return false;
      nCode = (nCode << 6) | (t & 0x3F);
    }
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
  bool Value(SJson& value) {
    Blank();
    if (m_n >= m_str.size()) return false;
    const char c = m_str[m_n];
    if (c == 'n') return value.kind = SJson::Kind::Null, Literal("null");
    if (c == 't') return value.kind = SJson::Kind::Bool, value.b = true, Literal("true");
    if (c == 'f') return value.kind = SJson::Kind::Bool, value.b = false, Literal("false");
    if (c == '"') return value.kind = SJson::Kind::String, String(value.text);
    if (c == '[') {
      value.kind = SJson::Kind::Array;
      ++m_n;
      Blank();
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
        if (!String(strName)) return false;
        Blank();
        if (m_n >= m_str.size() || m_str[m_n++] != ':') return false;
        SJson member;
        if (!Value(member)) return false;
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
    if (m_str[m_n] == '-') ++m_n;
    const auto Digits = [&] {
      const std::size_t n0 = m_n;
      while (m_n < m_str.size() && m_str[m_n] >= '0' && m_str[m_n] <= '9') ++m_n;
      return m_n > n0;
    };
    if (m_n < m_str.size() && m_str[m_n] == '0') {
      ++m_n;
    } else if (!Digits()) {
      return false;
    }
    if (m_n < m_str.size() && m_str[m_n] == '.' && (++m_n, !Digits())) return false;
    if (m_n < m_str.size() && (m_str[m_n] == 'e' || m_str[m_n] == 'E')) {
      ++m_n;
      if (m_n < m_str.size() && (m_str[m_n] == '+' || m_str[m_n] == '-')) ++m_n;
      if (!Digits()) return false;
    }
    value.kind = SJson::Kind::Number;
    value.text = m_str.substr(nStart, m_n - nStart);
    value.number = std::strtod(value.text.c_str(), nullptr);
    return true;
  }

  const std::string& m_str;
  std::size_t m_n = 0;
};

}  // namespace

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
      if (nPos < strText.size() && strText[nPos] == ',') {
        ++nPos;
        continue;
      }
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
  EXPECT_TRUE(CJsonParser(strText).Parse(value)) << "not valid JSON: " << strText.substr(0, 300);
  return value;
}

}  // namespace zelbrun_test
