/*
 * Holds CLongLine to the answers that the code page's searches and the scanner's cuts give on the
 * same line held whole in memory. Random lines go into a memory source that hands out a few bytes
 * per read, and each is searched through a tiny window. Two smaller tests fix the edges: text
 * stops at the line's end, and a source that ends too early raises CFileException.
 */
#include "import/LongLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "import/ImportFailure.h"
#include "import/LogScanner.h"
#include "import/MemoryLogSource.h"

namespace {

using Kind = CCodePage::Kind;
using zelbrun_test::CMemoryLogSource;

// Random lines of pieces that the searches look for, halves of them, and
// lead, trail and GB18030 bytes, so that matches begin on trail bytes and
// characters straddle the windows' edges.
std::string RandomLine(std::mt19937& rng) {
  static const std::vector<std::string> kPieces = {
      "\x81", "\xE0", "\xA1", "\xFE", "0", "5", "[", "]", "]]", "a", " ",
      "valid:", "val", "id:", "--- New match", "--- New", " match", "27 Sep  105 "};
  std::string strLine;
  const std::size_t nPieces = rng() % 24;
  for (std::size_t i = 0; i < nPieces; ++i) strLine += kPieces[rng() % kPieces.size()];
  return strLine;
}

TEST(LongLineTest, SearchesAndCutsGiveWhatTheWholeLineGives) {
  // The fixed seed yields the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(20261216);
  const std::string strBefore = "an earlier line\n";
  for (Kind kind : {Kind::Utf8, Kind::SingleByte, Kind::ShiftJis, Kind::Gbk, Kind::Gb18030,
                    Kind::Big5, Kind::Uhc}) {
    const CCodePage codePage(kind);
    for (int nRound = 0; nRound < 3000; ++nRound) {
      const std::string strLine = RandomLine(rng);
      // The line lies behind other bytes and before more, as in a log.
      CMemoryLogSource source(strBefore + strLine + "\n]]tail", 1 + rng() % 9);
      // Windows of 1 to 9 bytes are shorter than the 13-byte "--- New match", so that match is
      // found whole only through the reach past the window.
      const std::size_t nWindow = 1 + rng() % 9;
      const CLongLine line(source, codePage, strBefore.size(), strLine.size(), nWindow);
      const auto Where = [&] { return testing::Message() << static_cast<int>(kind) << " window "
                                                         << nWindow << " '" << strLine << "'"; };

      for (const char* pszPattern : {"]]", "valid:", "--- New match", "\xA1\xA1", "0["}) {
        const std::string_view pattern(pszPattern);
        // May lie one past the line's end, where substr would throw and Find must give npos.
        const std::size_t nFrom = rng() % (strLine.size() + 2);
        std::size_t nExpected = std::string::npos;
        if (nFrom <= strLine.size()) {
          // Characters are counted from nFrom, so the expected search runs on the rest of the line
          // alone.
          nExpected = codePage.Find(std::string_view(strLine).substr(nFrom), pattern);
          if (nExpected != std::string::npos) nExpected += nFrom;
        }
        const std::uint64_t nFound = line.Find(pattern, nFrom);
        ASSERT_EQ(nFound == CLongLine::npos ? std::string::npos : nFound, nExpected)
            << Where() << " " << pattern << " from " << nFrom;
      }

      const std::size_t nFrom = rng() % (strLine.size() + 1);
      const std::size_t nTo = nFrom + rng() % (strLine.size() - nFrom + 1);
      std::size_t nExpected = codePage.FindLast(strLine.substr(nFrom, nTo - nFrom), '[');
      if (nExpected != std::string::npos) nExpected += nFrom;
      const std::uint64_t nFound = line.FindLast('[', nFrom, nTo);
      ASSERT_EQ(nFound == CLongLine::npos ? std::string::npos : nFound, nExpected)
          << Where() << " [" << nFrom << ", " << nTo << ")";

      std::string strExpected, strActual;
      ASSERT_EQ(BuildEntryDateText(line, strActual),
                BuildEntryDateText(strLine, codePage, strExpected))
          << Where();
      ASSERT_EQ(strActual, strExpected) << Where();
      // Both strings still hold the date text, so a failing cut that cleared only one of them
      // would show.
      ASSERT_EQ(CutRuleText(line, strActual), CutRuleText(strLine, codePage, strExpected))
          << Where();
      ASSERT_EQ(strActual, strExpected) << Where();
    }
  }
}

TEST(LongLineTest, TextIsReadBackAsFarAsTheLineGoes) {
  CMemoryLogSource source("0123456789", 3);
  const CLongLine line(source, CCodePage(), 2, 6, 4);
  EXPECT_EQ(line.Text(0, 6), "234567");
  // Only 2 of the line's 6 bytes are left from 4 on; the source's "89" lies behind the line.
  EXPECT_EQ(line.Text(4, 100), "67");
  EXPECT_EQ(line.Text(6, 1), "");
}

// The log became shorter than the line that was read from it: the error of
// a failed read, with the log's path.
TEST(LongLineTest, ASourceThatEndsInsideTheLineThrows) {
  CMemoryLogSource shortened("27 Sep  105 --- New match", 5, 0, "/var/log/cut.log");
  const CLongLine line(shortened, CCodePage(), 0, 1000, 8);
  try {
    // The windows at 0 and 8 read 13 bytes each; the one at 16 meets the source's end at 25.
    line.Find("]]");
    FAIL() << "no CFileException";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_strFileName, "/var/log/cut.log");
    // The read gave 0, not a negative result, so EIO stands in for errno.
    EXPECT_EQ(e.m_lOsError, EIO);
  }
  std::string strRule;
  // The error must come through, not turn into false, which means a line without a rule.
  EXPECT_THROW(CutRuleText(line, strRule), CFileException);
}

}  // namespace
