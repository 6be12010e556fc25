#include "import/LogReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kStepSize = 128;
constexpr char kEndOfFile = '\x1A';

}  // namespace

CFileException::CFileException(const std::string& strFileName, int lOsError)
    : std::runtime_error("An unknown error occurred while accessing " + strFileName + "."),
      m_strFileName(strFileName),
      m_lOsError(lOsError) {}

CLogReader::CLogReader(ILogSource& source, std::size_t nBufferSize)
    : m_source(source),
      m_pBuffer(new char[std::max<std::size_t>(nBufferSize, 2)]),
      m_nCapacity(std::max<std::size_t>(nBufferSize, 2)) {}

bool CLogReader::Fill() {
  if (m_bSourceEnd) return false;
  if (m_nBegin > 0) {
    std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBegin, m_nEnd - m_nBegin);
    m_nEnd -= m_nBegin;
    m_nBegin = 0;
  }
  if (m_nEnd == m_nCapacity) return false;
  const long nRead = m_source.Read(m_pBuffer.get() + m_nEnd, m_nCapacity - m_nEnd);
  if (nRead < 0) throw CFileException(m_source.GetFilePath(), errno);
  if (nRead == 0) {
    m_bSourceEnd = true;
    return false;
  }
  m_nEnd += static_cast<std::size_t>(nRead);
  return true;
}

bool CLogReader::ReadLine(std::string& strLine) {
  if (m_bStreamEnd) {
    strLine.clear();
    return false;
  }
  // The common case: the line's LF lies in the buffer and the text before it
  // (without a CR right before the LF) holds no CR, NUL or 0x1A. Then the
  // 128-byte steps do not change the result, and the line is one copy.
  std::size_t nSearched = 0;  // bytes after m_nBegin known to hold no LF
  for (;;) {
    const char* pBegin = m_pBuffer.get() + m_nBegin;
    const std::size_t nAvailable = m_nEnd - m_nBegin;
    const auto* pLf =
        static_cast<const char*>(std::memchr(pBegin + nSearched, '\n', nAvailable - nSearched));
    if (pLf != nullptr) {
      std::size_t nLength = static_cast<std::size_t>(pLf - pBegin);
      if (nLength > 0 && pBegin[nLength - 1] == '\r') --nLength;
      if (std::memchr(pBegin, '\r', nLength) == nullptr &&
          std::memchr(pBegin, '\0', nLength) == nullptr &&
          std::memchr(pBegin, kEndOfFile, nLength) == nullptr) {
        strLine.assign(pBegin, nLength);
        m_nBegin += static_cast<std::size_t>(pLf - pBegin) + 1;
        return true;
      }
      break;
    }
    nSearched = nAvailable;
    if (!Fill()) break;  // the end of the source, or a line longer than the buffer
  }
  return ReadLineInSteps(strLine);
}

int CLogReader::NextByte() {
  if (m_bStreamEnd) return -1;
  if (m_nBegin == m_nEnd && !Fill()) return -1;
  const char c = m_pBuffer[m_nBegin];
  if (c == kEndOfFile) {
    m_bStreamEnd = true;
    return -1;
  }
  ++m_nBegin;
  if (c == '\r') {
    if (m_nBegin == m_nEnd) Fill();  // look at the next byte; at the end the CR stays
    if (m_nBegin < m_nEnd && m_pBuffer[m_nBegin] == '\n') {
      ++m_nBegin;
      return '\n';
    }
  }
  return static_cast<unsigned char>(c);
}

bool CLogReader::ReadLineInSteps(std::string& strLine) {
  strLine.clear();
  for (;;) {
    // One step: up to 128 bytes, up to and including the next LF. The text
    // of the step ends at a NUL; the bytes behind it in the step are dropped.
    std::size_t nStep = 0;
    bool bCut = false;
    bool bLf = false;
    while (nStep < kStepSize) {
      const int c = NextByte();
      if (c < 0) break;
      ++nStep;
      if (c == '\0') {
        bCut = true;
      } else if (!bCut) {
        strLine.push_back(static_cast<char>(c));
      }
      if (c == '\n') {
        bLf = true;
        break;
      }
    }
    // A full step of text without LF goes on; anything else ends the line.
    if (nStep < kStepSize || bCut || bLf) break;
  }
  if (strLine.empty()) return false;
  if (strLine.back() == '\n') strLine.pop_back();
  return true;
}
