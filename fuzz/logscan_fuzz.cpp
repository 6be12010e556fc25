// Feeds the fuzz bytes through CLogReader twice, once whole and once through
// short reads of random sizes into a small buffer, requires the same lines
// from both, and runs the head-line and rule cuts on every line in UTF-8 and
// Shift_JIS; then a third time with a small held limit, where each cut line's
// head-line and rule cuts, read back from the source in small windows, must
// be those of the whole line. Any difference or broken promise traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "import/LogReader.h"
#include "import/LogScanner.h"
#include "import/LongLine.h"
#include "platform/CodePage.h"

namespace {

class CFuzzSource : public ILogSource {
 public:
  CFuzzSource(const std::uint8_t* pData, std::size_t nSize, std::uint32_t nSeed, bool bShortReads)
      : m_pData(reinterpret_cast<const char*>(pData)),
        m_nSize(nSize),
        m_rng(nSeed),
        m_bShortReads(bShortReads) {}

  long Read(char* pBuffer, std::size_t nCount) override {
    std::size_t n = std::min(nCount, m_nSize - m_nPos);
    if (m_bShortReads && n > 0) n = 1 + m_rng() % std::min<std::size_t>(n, 40);
    std::memcpy(pBuffer, m_pData + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) override {
    if (nOffset >= m_nSize) return 0;
    const std::size_t n = std::min<std::size_t>(nCount, m_nSize - nOffset);
    std::memcpy(pBuffer, m_pData + nOffset, n);
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  const char* m_pData;
  std::size_t m_nSize;
  std::size_t m_nPos = 0;
  std::minstd_rand m_rng;
  bool m_bShortReads;
  std::string m_strPath = "fuzz.log";
};

void Check(bool bCondition) {
  if (!bCondition) __builtin_trap();
}

std::vector<std::string> ReadLines(CLogReader& reader) {
  std::vector<std::string> lines;
  std::string strLine;
  while (reader.ReadLine(strLine)) {
    Check(strLine.find('\n') == std::string::npos);
    Check(strLine.find('\0') == std::string::npos);
    Check(strLine.find('\x1A') == std::string::npos);
    lines.push_back(strLine);
  }
  Check(strLine.empty());
  return lines;
}

void CutLine(const std::string& strLine, const CCodePage& codePage) {
  std::string strDateText;
  if (BuildEntryDateText(strLine, codePage, strDateText)) {
    Check(strDateText.size() >= 10);
    Check(strLine.find(kNewMatchMarker) != std::string::npos);
  } else {
    Check(strDateText.empty());
  }
  std::string strRule;
  if (CutRuleText(strLine, codePage, strRule)) {
    Check(!strRule.empty());
    Check(strLine.find(strRule) != std::string::npos);
    Check(strRule.find("]]") == std::string::npos || codePage.IsDoubleByte());
  } else {
    Check(strRule.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  std::uint32_t nSeed = 0;
  for (std::size_t i = 0; i < nSize; ++i) nSeed = nSeed * 31 + pData[i];

  CFuzzSource whole(pData, nSize, nSeed, false);
  CLogReader wholeReader(whole);
  const std::vector<std::string> lines = ReadLines(wholeReader);

  CFuzzSource pieces(pData, nSize, nSeed, true);
  CLogReader piecesReader(pieces, 2 + nSeed % 300);
  Check(ReadLines(piecesReader) == lines);

  const CCodePage utf8(CCodePage::Kind::Utf8);
  const CCodePage shiftJis(CCodePage::Kind::ShiftJis);
  const CCodePage gb18030(CCodePage::Kind::Gb18030);
  for (const std::string& strLine : lines) {
    CutLine(strLine, utf8);
    CutLine(strLine, shiftJis);
  }

  // A small held limit: each line longer than it comes cut, and its cuts,
  // read back in small windows, are those of the whole line.
  CFuzzSource cut(pData, nSize, nSeed, true);
  const std::size_t nHeldLimit = 1 + nSeed % 61;
  CLogReader cutReader(cut, 2 + nSeed % 300, nHeldLimit);
  std::string strLine;
  for (const std::string& strWhole : lines) {
    Check(cutReader.ReadLine(strLine));
    Check(cutReader.LineLength() == strWhole.size());
    Check(strLine == strWhole.substr(0, nHeldLimit));
    Check(cutReader.LineIsCut() == (strWhole.size() > nHeldLimit));
    if (!cutReader.LineIsCut()) continue;
    for (const CCodePage* pCodePage : {&utf8, &shiftJis, &gb18030}) {
      const CLongLine longLine(cut, *pCodePage, cutReader.LineOffset(), cutReader.LineLength(),
                               1 + nSeed % 37);
      std::string strExpected, strActual;
      Check(BuildEntryDateText(longLine, strActual) ==
            BuildEntryDateText(strWhole, *pCodePage, strExpected));
      Check(strActual == strExpected);
      Check(CutRuleText(longLine, strActual) == CutRuleText(strWhole, *pCodePage, strExpected));
      Check(strActual == strExpected);
    }
  }
  Check(!cutReader.ReadLine(strLine));
  return 0;
}
