#include "import/LongLine.h"

#include <algorithm>
#include <cerrno>

#include "import/ImportFailure.h"
#include "import/LogScanner.h"

namespace {

// A window reaches this far past its own size, so that a character that
// begins inside it (at most 4 bytes) lies whole in it.
constexpr std::size_t kCharacterReach = 3;

}  // namespace

CLongLine::CLongLine(ILogSource& source, const CCodePage& codePage, std::uint64_t nOffset,
                     std::uint64_t nLength, std::size_t nWindowSize)
    : m_source(source),
      m_codePage(codePage),
      m_nOffset(nOffset),
      m_nLength(nLength),
      m_nWindowSize(std::max<std::size_t>(nWindowSize, 1)) {}

void CLongLine::Read(std::uint64_t nFrom, std::size_t nCount, std::string& strText) const {
  strText.resize(nCount);
  std::size_t nDone = 0;
  while (nDone < nCount) {
    const long nRead = m_source.ReadAt(m_nOffset + nFrom + nDone, strText.data() + nDone,
                                       nCount - nDone);
    if (nRead <= 0) {
      // The source is shorter than the line it gave: it changed under the import.
      throw CFileException(m_source.GetFilePath(), nRead < 0 ? errno : EIO);
    }
    nDone += static_cast<std::size_t>(nRead);
  }
}

// Both searches go window by window. Each window begins on a character
// boundary and reaches past its size by the pattern and a character, so that
// what the code page finds before the next window's start (the first
// boundary at or past the size) is what it finds on the whole line there.
std::uint64_t CLongLine::Find(std::string_view pattern, std::uint64_t nFrom) const {
  if (nFrom > m_nLength) return npos;
  std::string strWindow;
  for (std::uint64_t nStart = nFrom;;) {
    const std::uint64_t nLeft = m_nLength - nStart;
    const bool bLast = nLeft <= m_nWindowSize;
    Read(nStart, static_cast<std::size_t>(std::min<std::uint64_t>(
                     nLeft, m_nWindowSize + pattern.size() + kCharacterReach)),
         strWindow);
    const std::size_t nNext =
        bLast ? strWindow.size() : m_codePage.BoundaryAtOrAfter(strWindow, m_nWindowSize);
    const std::size_t nHit = m_codePage.Find(strWindow, pattern);
    if (nHit != std::string::npos && (bLast || nHit < nNext)) return nStart + nHit;
    if (bLast) return npos;
    nStart += nNext;
  }
}

std::uint64_t CLongLine::FindLast(char ch, std::uint64_t nFrom, std::uint64_t nTo) const {
  nTo = std::min(nTo, m_nLength);
  std::uint64_t nLast = npos;
  std::string strWindow;
  for (std::uint64_t nStart = nFrom; nStart < nTo;) {
    const std::uint64_t nLeft = nTo - nStart;
    const bool bLast = nLeft <= m_nWindowSize;
    Read(nStart,
         static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, m_nWindowSize + kCharacterReach)),
         strWindow);
    const std::size_t nNext =
        bLast ? strWindow.size() : m_codePage.BoundaryAtOrAfter(strWindow, m_nWindowSize);
    // Cut at a boundary, the window's characters are those of the whole line.
    const std::size_t nHit = m_codePage.FindLast(std::string_view(strWindow).substr(0, nNext), ch);
    if (nHit != std::string::npos) nLast = nStart + nHit;
    nStart += nNext;
  }
  return nLast;
}

std::string CLongLine::Text(std::uint64_t nFrom, std::uint64_t nCount) const {
  std::string strText;
  if (nFrom < m_nLength) {
    Read(nFrom, static_cast<std::size_t>(std::min(nCount, m_nLength - nFrom)), strText);
  }
  return strText;
}

bool BuildEntryDateText(const CLongLine& line, std::string& strDateText) {
  const std::uint64_t nMarker = line.Find(kNewMatchMarker);
  if (nMarker == CLongLine::npos) {
    strDateText.clear();
    return false;
  }
  // The head text and the marker, searched again, give the marker at the same
  // place: no earlier one can begin on a boundary, as none does in the line.
  std::string strHead = line.Text(0, nMarker);
  strHead.append(kNewMatchMarker);
  return BuildEntryDateText(strHead, line.GetCodePage(), strDateText);
}

bool CutRuleText(const CLongLine& line, std::string& strRule) {
  strRule.clear();
  const std::uint64_t nValid = line.Find(kValidMarker);
  if (nValid == CLongLine::npos || line.Size() - nValid < kValidSkip) return false;
  // The rest is searched as a text of its own, from its first byte on.
  const std::uint64_t nRest = nValid + kValidSkip;
  const std::uint64_t nClose = line.Find("]]", nRest);
  if (nClose == CLongLine::npos) return false;
  const std::uint64_t nOpen = line.FindLast('[', nRest, nClose);
  if (nOpen == CLongLine::npos) return false;
  strRule = line.Text(nOpen + 1, nClose - nOpen - 1);
  return !strRule.empty();
}
