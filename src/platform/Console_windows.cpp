#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/Console.h"

namespace {

HANDLE ConsoleOf(int nFd) {
  const auto hHandle = reinterpret_cast<HANDLE>(_get_osfhandle(nFd));
  DWORD nMode = 0;
  if (hHandle == INVALID_HANDLE_VALUE || !GetConsoleMode(hHandle, &nMode)) return nullptr;
  return hHandle;
}

// The length of the text's start that ends on a whole UTF-8 character: a
// lead byte near the end whose continuation bytes have not come yet is left
// for the next write.
std::size_t WholeCharacters(const char* pText, std::size_t nSize) {
  for (std::size_t nBack = 1; nBack <= 3 && nBack <= nSize; ++nBack) {
    const auto c = static_cast<unsigned char>(pText[nSize - nBack]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t nLength = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return nLength > nBack ? nSize - nBack : nSize;
  }
  return nSize;
}

// Collects UTF-8 text and writes it to the console as UTF-16.
class CConsoleBuffer : public std::streambuf {
 public:
  explicit CConsoleBuffer(HANDLE hConsole) : m_hConsole(hConsole) {
    setp(m_buffer, m_buffer + sizeof m_buffer);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Write(false)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Write(true) ? 0 : -1; }

 private:
  bool Write(bool bAll) {
    const auto nSize = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t nWhole = bAll ? nSize : WholeCharacters(pbase(), nSize);
    bool bOk = true;
    if (nWhole > 0) {
      // Bytes that are no UTF-8 become U+FFFD.
      const int nWide = MultiByteToWideChar(CP_UTF8, 0, pbase(), static_cast<int>(nWhole),
                                            m_wide, static_cast<int>(sizeof m_buffer));
      const wchar_t* pNext = m_wide;
      DWORD nLeft = nWide > 0 ? static_cast<DWORD>(nWide) : 0;
      while (bOk && nLeft > 0) {
        DWORD nWritten = 0;
        bOk = WriteConsoleW(m_hConsole, pNext, nLeft, &nWritten, nullptr) && nWritten > 0;
        pNext += nWritten;
        nLeft -= nWritten;
      }
    }
    const std::size_t nRest = nSize - nWhole;
    std::memmove(m_buffer, pbase() + nWhole, nRest);
    setp(m_buffer, m_buffer + sizeof m_buffer);
    pbump(static_cast<int>(nRest));
    return bOk;
  }

  HANDLE m_hConsole;
  char m_buffer[4096];
  wchar_t m_wide[4096];  // UTF-8 never needs more UTF-16 units than bytes
};

}  // namespace

std::optional<int> TerminalColumns(int nFd) {
  const HANDLE hConsole = ConsoleOf(nFd);
  if (hConsole == nullptr) return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(hConsole, &info)) {
    const int nWidth = info.srWindow.Right - info.srWindow.Left + 1;
    if (nWidth > 0) return nWidth;
  }
  if (const char* pszColumns = std::getenv("COLUMNS")) {
    char* pEnd = nullptr;
    const long nColumns = std::strtol(pszColumns, &pEnd, 10);
    if (pEnd != pszColumns && *pEnd == '\0' && nColumns > 0 && nColumns < 100000) {
      return static_cast<int>(nColumns);
    }
  }
  return 80;
}

std::streambuf* Utf8OutputBuffer(int nFd) {
  const HANDLE hConsole = ConsoleOf(nFd);
  if (hConsole == nullptr) {
    _setmode(nFd, _O_BINARY);
    return nullptr;
  }
  // One per descriptor (standard output and error), never destroyed: the
  // streams may write to it until the program ends.
  static CConsoleBuffer* pBuffers[3] = {};
  if (nFd < 0 || nFd > 2) return nullptr;
  if (pBuffers[nFd] == nullptr) pBuffers[nFd] = new CConsoleBuffer(hConsole);
  return pBuffers[nFd];
}
