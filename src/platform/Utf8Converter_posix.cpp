/*
 * Converts a text to UTF-8 in place by one of three ways: ASCII stays as it is, single-byte text
 * goes through a small loop, and double-byte text goes through iconv. Convert then hands the
 * result to MakeValidUtf8, which has the last word on it. The constructor opens one iconv
 * descriptor and the destructor closes it. Calls share that descriptor and the buffer m_strOut, so
 * two threads must not use one converter at the same time.
 */
#include <iconv.h>

#include <cstring>
#include <new>
#include <string_view>

#include "platform/Utf8Converter.h"
#include "platform/Utf8Text.h"

namespace {

bool IsAscii(std::string_view strText) {
  unsigned char nAll = 0;
  for (const char ch : strText) nAll |= static_cast<unsigned char>(ch);
  return nAll < 0x80;
}

bool IsPlainAscii(std::string_view strText) {
  return IsAscii(strText) && strText.find('\0') == std::string_view::npos;
}

const char* IconvName(CCodePage::Kind kind) {
  switch (kind) {
    case CCodePage::Kind::ShiftJis:
      return "CP932";
    case CCodePage::Kind::Gbk:
      return "CP936";
    case CCodePage::Kind::Gb18030:
      return "GB18030";
    case CCodePage::Kind::Big5:
      return "CP950";
    case CCodePage::Kind::Uhc:
      return "CP949";
    case CCodePage::Kind::SingleByte:
    case CCodePage::Kind::Utf8:
      break;
  }
  return nullptr;
}

iconv_t Descriptor(void* p) { return static_cast<iconv_t>(p); }

}  // namespace

CUtf8Converter::CUtf8Converter(CCodePage::Kind kind) : m_kind(kind) {
  const char* pszCodeSet = IconvName(kind);
  // For these kinds m_pIconv stays null, which tells Convert and the destructor that there is no
  // descriptor.
  if (pszCodeSet == nullptr) return;
  const iconv_t hIconv = ::iconv_open("UTF-8", pszCodeSet);
  if (hIconv == reinterpret_cast<iconv_t>(-1)) {
    throw CTextConversionFailure(std::string("cannot convert the log's code page ") + pszCodeSet +
                                 " to UTF-8");
  }
  m_pIconv = hIconv;
}

CUtf8Converter::~CUtf8Converter() {
  if (m_pIconv != nullptr) ::iconv_close(Descriptor(m_pIconv));
}

void CUtf8Converter::Convert(std::string& strText) {
  if (IsPlainAscii(strText)) return;
  if (m_kind == CCodePage::Kind::SingleByte && !IsAscii(strText)) {
    m_strOut.clear();
    for (const char ch : strText) {
      const auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) {
        m_strOut += ch;
      } else {
        // A Latin-1 byte equals its code point, so two bytes are enough: 0xE9 gives 0xC0 | 3 =
        // 0xC3 and 0x80 | 0x29 = 0xA9.
        m_strOut += static_cast<char>(0xC0 | (c >> 6));
        m_strOut += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    strText.swap(m_strOut);
  } else if (m_pIconv != nullptr && !IsAscii(strText)) {
    ConvertByIconv(strText);
  }
  // The Latin-1 loop copies a NUL as it is, and UTF-8 input has not been checked before this
  // point.
  MakeValidUtf8(strText);
}

void CUtf8Converter::ConvertByIconv(std::string& strText) {
  const iconv_t hIconv = Descriptor(m_pIconv);
  ::iconv(hIconv, nullptr, nullptr, nullptr, nullptr);
  m_strOut.assign(strText.size() * 4 + 16, '\0');  // at most 4 bytes per input byte
  char* pIn = strText.data();
  std::size_t nIn = strText.size();
  char* pOut = m_strOut.data();
  std::size_t nOut = m_strOut.size();
  while (nIn > 0) {
    if (::iconv(hIconv, &pIn, &nIn, &pOut, &nOut) != static_cast<std::size_t>(-1)) break;
    // An invalid or cut sequence: its first byte becomes U+FFFD, then on.
    if (nOut < 3) throw std::bad_alloc();  // cannot happen with the room above
    std::memcpy(pOut, "\xEF\xBF\xBD", 3);
    pOut += 3;
    nOut -= 3;
    ++pIn;
    --nIn;
    ::iconv(hIconv, nullptr, nullptr, nullptr, nullptr);
  }
  // nOut is the room left over, so the difference is the number of bytes written.
  m_strOut.resize(m_strOut.size() - nOut);
  strText.swap(m_strOut);
}
