#include "import/LogReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "import/LineScan.h"

namespace {

constexpr std::size_t kStepSize = 128;
constexpr char kEndOfFile = '\x1A';

}  // namespace

CLogReader::CLogReader(ILogSource& source, std::size_t nBufferSize, std::size_t nHeldLimit)
    : m_source(source),
      m_pBuffer(new char[std::max<std::size_t>(nBufferSize, 2)]),
      m_nCapacity(std::max<std::size_t>(nBufferSize, 2)),
      m_nHeldLimit(std::max<std::size_t>(nHeldLimit, 1)) {}

bool CLogReader::Fill() {
  if (m_bSourceEnd) return false;
  if (m_nBegin > 0) {
    std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nBegin, m_nEnd - m_nBegin);
    m_nBufferOffset += m_nBegin;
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
  std::string_view line;
  if (!ReadLine(line, strLine)) return false;
  if (line.data() != strLine.data()) strLine.assign(line);
  return true;
}

bool CLogReader::ReadLine(std::string_view& line, std::string& strSpare) {
  m_nLineOffset = m_nBufferOffset + m_nBegin;  // Fill keeps the sum
  m_nLineLength = 0;
  if (m_bStreamEnd) {
    strSpare.clear();
    line = strSpare;
    return false;
  }
  // The common case: the first LF, CR, NUL or 0x1A of the line is its LF, or
  // a CR right before its LF. Then the 128-byte steps do not change the
  // result, and the line is one run of the buffer.
  std::size_t nSearched = 0;  // bytes after m_nBegin known to hold none of them
  for (;;) {
    const char* pBegin = m_pBuffer.get() + m_nBegin;
    const char* pEnd = m_pBuffer.get() + m_nEnd;
    const char* pSpecial = FindLineSpecial(pBegin + nSearched, pEnd);
    if (pSpecial == pEnd) {
      nSearched = static_cast<std::size_t>(pEnd - pBegin);
    } else if (*pSpecial == '\r' && pSpecial + 1 == pEnd) {
      nSearched = static_cast<std::size_t>(pSpecial - pBegin);  // look behind the CR first
    } else {
      std::size_t nTerminator = 0;
      if (*pSpecial == '\n') {
        nTerminator = 1;
      } else if (*pSpecial == '\r' && pSpecial[1] == '\n') {
        nTerminator = 2;
      }
      if (nTerminator == 0) break;
      const auto nLength = static_cast<std::size_t>(pSpecial - pBegin);
      line = std::string_view(pBegin, std::min(nLength, m_nHeldLimit));
      m_nLineLength = nLength;
      m_nBegin += nLength + nTerminator;
      return true;
    }
    if (!Fill()) break;  // the end of the source, or a line longer than the buffer
  }
  const bool bLine = ReadLineInSteps(strSpare);
  line = strSpare;
  return bLine;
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

void CLogReader::AppendText(std::string& strLine, const char* pText, std::size_t nCount) {
  if (strLine.size() < m_nHeldLimit) {
    strLine.append(pText, std::min(nCount, m_nHeldLimit - strLine.size()));
  }
  m_nLineLength += nCount;
}

bool CLogReader::ReadLineInSteps(std::string& strLine) {
  strLine.clear();
  bool bLineEnd = false;  // the line ended at an LF of its text (not one after a NUL)
  for (;;) {
    // A step of 128 plain bytes (none of LF, CR, NUL, 0x1A) is all text and
    // goes on to the next step: taken at once where the buffer holds it.
    if (m_nEnd - m_nBegin < kStepSize) Fill();
    if (m_nEnd - m_nBegin >= kStepSize) {
      const char* pStep = m_pBuffer.get() + m_nBegin;
      if (FindLineSpecial(pStep, pStep + kStepSize) == pStep + kStepSize) {
        AppendText(strLine, pStep, kStepSize);
        m_nBegin += kStepSize;
        continue;
      }
    }
    // One step byte by byte: up to 128 bytes, up to and including the next
    // LF. The text of the step ends at a NUL; the bytes behind it in the step
    // are dropped.
    std::size_t nStep = 0;
    bool bCut = false;
    bool bLf = false;
    while (nStep < kStepSize) {
      const int c = NextByte();
      if (c < 0) break;
      ++nStep;
      if (c == '\n') {
        bLf = true;
        bLineEnd = !bCut;
        break;
      }
      if (c == '\0') {
        bCut = true;
      } else if (!bCut) {
        const char ch = static_cast<char>(c);
        AppendText(strLine, &ch, 1);
      }
    }
    // A full step of text without LF goes on; anything else ends the line.
    if (nStep < kStepSize || bCut || bLf) break;
  }
  // Nothing read at all: the end of the data, or a line that begins with NUL.
  return m_nLineLength > 0 || bLineEnd;
}
