#include "import/BlockScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "import/ImportFailure.h"

namespace {

// Bytes from memory in reads of 1 to m_nMaxChunk bytes; the read at byte
// m_nFailAt fails with EIO (once: a later read goes on, which a reader that
// reads on after the failure would show).
class CMemorySource : public ILogSource {
 public:
  CMemorySource(std::string strData, std::size_t nMaxChunk, std::size_t nFailAt)
      : m_strData(std::move(strData)), m_nMaxChunk(nMaxChunk), m_nFailAt(nFailAt) {}
  long Read(char* pBuffer, std::size_t nCount) override {
    const std::size_t nEnd = std::min(m_strData.size(), m_nFailAt);
    if (m_nPos == nEnd && m_nFailAt <= m_strData.size()) {
      m_nFailAt = std::string::npos;
      errno = EIO;
      return -1;
    }
    const std::size_t n =
        std::min({nCount, nEnd - m_nPos, std::size_t{1} + m_nPos % m_nMaxChunk});
    std::memcpy(pBuffer, m_strData.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  std::string m_strData;
  std::size_t m_nMaxChunk;
  std::size_t m_nFailAt;
  std::size_t m_nPos = 0;
  std::string m_strPath = "/var/log/sievra/filter.log";
};

// What a scan gives: one text per line, then how the lines ended.
std::string LineText(const SScannedLine& line) {
  std::string strText = line.bHead ? "H" : "-";
  strText += line.bFuture ? "F" : "-";
  strText += line.bRule ? "R" : "-";
  strText += " " + std::to_string(line.dtDate.GetDays()) + "/" +
             std::to_string(static_cast<int>(line.dtDate.GetStatus()));
  strText.append(" [").append(line.strDateText).append("] [").append(line.strRule).append("]");
  return strText;
}

CDateTimeValue Latest() {
  CDateTimeValue dt;
  dt.SetFromFields(2026, 12, 16, 12, 0, 0);
  return dt;
}

// The lines as one CLogReader reads them.
std::vector<std::string> OnePass(ILogSource& source, const CCodePage& codePage) {
  std::vector<std::string> vecLines;
  CLogReader reader(source);
  std::string strLine, strDateText, strRule;
  SScannedLine line;
  try {
    while (reader.ReadLine(strLine)) {
      CBlockScan::ScanLine(strLine, codePage, Latest(), line.bHead, strDateText, strRule, line);
      vecLines.push_back(LineText(line));
    }
    vecLines.push_back("end");
  } catch (const CFileException& e) {
    vecLines.push_back("read error " + e.m_strFileName + " " + std::to_string(e.m_lOsError));
  }
  return vecLines;
}

std::vector<std::string> InBlocks(ILogSource& source, const CCodePage& codePage,
                                  const SBlockScanOptions& options) {
  std::vector<std::string> vecLines;
  CBlockScan scan(source, codePage, Latest(), options);
  SScannedLine line;
  try {
    while (scan.NextLine(line)) vecLines.push_back(LineText(line));
    vecLines.push_back("end");
  } catch (const CFileException& e) {
    vecLines.push_back("read error " + e.m_strFileName + " " + std::to_string(e.m_lOsError));
  }
  return vecLines;
}

// A random log of head lines, rule lines and other lines, with the bytes
// that change a line (CR, NUL, 0x1A) and lines longer than the reader's
// 128-byte steps here and there.
std::string RandomLog(std::mt19937& random, std::size_t nLines) {
  static const char* const kPieces[] = {
      "27 Sep  105 20:52:28 --- New match from sievra",
      "16 Dec  126 12:00:01 --- New match",   // a day and a second past the clock
      "xx Dec  126 12:00:00 --- New match",   // unreadable
      "   Rule valid: [[Spam-Rules][rule a]]",
      "   Rule valid: [[Spam-Rules][\x83\x5b]]",
      "   Rule valid: [[x][]]",
      "other text",
      "",
      "\r",
      "\x82--- New match valid: [[y][z]]",
  };
  std::string strLog;
  for (std::size_t i = 0; i < nLines; ++i) {
    const unsigned nKind = random() % 100;
    if (nKind < 80) {
      strLog += kPieces[random() % std::size(kPieces)];
    } else if (nKind < 90) {
      strLog.append(100 + random() % 300, 'a' + static_cast<char>(random() % 3));
      if (random() % 2) strLog += "--- New match valid: [[r][long]]";
    } else if (nKind < 96) {
      strLog += std::string("ab\0cd", 5);
      strLog.append(random() % 200, 'n');
    } else if (nKind < 99) {
      strLog += '\0';
    } else {
      strLog += '\x1A';
    }
    strLog += random() % 4 == 0 ? "\r\n" : "\n";
  }
  if (random() % 2) strLog.pop_back();  // a last line without LF, or a lone CR
  return strLog;
}

// The block scan gives exactly the lines of one pass, for blocks from one
// byte on (every line boundary a block boundary, lines longer than a block,
// CR LF pairs cut apart), any number of workers, and read errors at any byte.
TEST(BlockScanTest, GivesTheLinesOfOnePass) {
  std::mt19937 random(23);
  const std::size_t kBlockSizes[] = {1, 2, 3, 7, 40, 129, 500, 4096};
  for (int nLog = 0; nLog < 300; ++nLog) {
    const std::string strLog = RandomLog(random, 1 + random() % 40);
    const CCodePage codePage(nLog % 2 ? CCodePage::Kind::ShiftJis : CCodePage::Kind::Utf8);
    const std::size_t nMaxChunk = 1 + random() % 300;
    // No failure, or a failure at a random byte.
    const std::size_t nFailAt =
        nLog % 3 == 0 ? static_cast<std::size_t>(random() % (strLog.size() + 1)) : std::string::npos;
    CMemorySource reference(strLog, nMaxChunk, nFailAt);
    const std::vector<std::string> vecExpected = OnePass(reference, codePage);
    for (std::size_t nBlockSize : kBlockSizes) {
      SBlockScanOptions options;
      options.nBlockSize = nBlockSize;
      options.nMaxBlocks = 1 + random() % 3;
      options.nWorkers = 1 + static_cast<unsigned>(random() % 3);
      CMemorySource source(strLog, nMaxChunk, nFailAt);
      ASSERT_EQ(InBlocks(source, codePage, options), vecExpected)
          << "log " << nLog << ", block size " << nBlockSize << ", fail at " << nFailAt;
    }
  }
}

// The lines end at a 0x1A or a line beginning with NUL: a source that fails
// right behind them gives no read error, though the workers may read on.
TEST(BlockScanTest, FailureBehindTheEndOfTheLinesIsNotSeen) {
  const CCodePage codePage(CCodePage::Kind::Utf8);
  for (const std::string& strLog : {std::string("a\nb\x1A"), std::string("a\nb\n\0c\n", 7)}) {
    for (std::size_t nBlockSize : {1, 2, 64}) {
      CMemorySource source(strLog, 64, strLog.size());
      SBlockScanOptions options;
      options.nBlockSize = nBlockSize;
      const std::vector<std::string> vecLines = InBlocks(source, codePage, options);
      ASSERT_FALSE(vecLines.empty());
      EXPECT_EQ(vecLines.back(), "end") << "block size " << nBlockSize;
    }
  }
}

}  // namespace
