/*
 * Feeds byte strings from an in-memory source to CLogReader and checks the lines, offsets and
 * errors that come back. ReadAll reads its data once through each ReadLine overload and expects
 * the same lines; the rule table and the random rounds use it under the chunk and buffer sizes of
 * kSetups. Fixed cases pin single rules, while ReferenceLines works out the same rules without a
 * buffer, to give expected lines for random data. Reading uses up a source, so each pass builds
 * its own source and reader.
 */
#include "import/LogReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "import/MemoryLogSource.h"

namespace {

using zelbrun_test::CMemoryLogSource;

using Lines = std::vector<std::string>;

// The lines as the copying ReadLine gives them; the one that gives views
// must give the same.
Lines ReadAll(const std::string& strData, std::size_t nChunk, std::size_t nBufferSize) {
  CMemoryLogSource source(strData, nChunk);
  CLogReader reader(source, nBufferSize);
  Lines lines;
  std::string strLine = "left over";
  while (reader.ReadLine(strLine)) lines.push_back(strLine);
  EXPECT_EQ(strLine, "");  // the end empties the line

  CMemoryLogSource viewSource(strData, nChunk);
  CLogReader viewReader(viewSource, nBufferSize);
  Lines viewLines;
  std::string_view line;
  std::string strSpare = "left over";
  while (viewReader.ReadLine(line, strSpare)) viewLines.emplace_back(line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(viewLines, lines);
  return lines;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Buffers of 2, 5 and 16 bytes cannot hold a 128-byte step, so ReadLineInSteps goes byte by byte
// there. Buffers of 129 and 130 hold one step with a byte or two to spare, which tries its
// shortcut for plain steps close to the end of the buffer.
struct SReaderSetup {
  std::size_t nChunk;  // bytes per Read of the source
  std::size_t nBufferSize;
};

// Every case under sources that return 1, 2, 3, 7 bytes or everything per
// Read, and with buffers from 2 bytes up, so that CR LF pairs, NULs and the
// 128-byte steps fall on every buffer boundary.
const SReaderSetup kSetups[] = {
    {std::numeric_limits<std::size_t>::max(), CLogReader::kDefaultBufferSize},
    {1, CLogReader::kDefaultBufferSize},
    {2, 16},
    {3, 2},
    {7, 130},
    {std::numeric_limits<std::size_t>::max(), 5},
    {std::numeric_limits<std::size_t>::max(), 129},
};

TEST(LogReaderTest, TextModeLineRules) {
  // With a NUL behind these 100 bytes the first step is 100 + 1 + 27 bytes, so 27 of the 50 "b"
  // are dropped and the other 23 come back as a line.
  const std::string strA100 = Repeat('a', 100);
  // These fill one step and put 2 bytes into the second. With the NUL, that step has room for 125
  // more, so of 200 "c" 75 are left for the next line; with 10 "c" the LF falls into the same step
  // and nothing is left over.
  const std::string strA130 = Repeat('a', 130);
  const struct {
    const char* name;
    std::string data;
    Lines expected;
  } cases[] = {
      {"empty file", "", {}},
      {"LF lines", "one\ntwo\n", {"one", "two"}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"mixed ends", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"lone CR stays", "a\rb\n", {"a\rb"}},
      {"CR as last byte", "x\na\r", {"x", "a\r"}},
      {"CR CR LF", "a\r\r\nb", {"a\r", "b"}},
      {"CR before 0x1A stays", "a\r\x1A", {"a\r"}},
      {"last line without terminator", "one\nlast", {"one", "last"}},
      {"empty lines", "\n\nx\r\n\r\n", {"", "", "x", ""}},
      {"0x1A ends the file mid-line",
       "one\nab\x1A"
       "cd\nef\n",
       {"one", "ab"}},
      {"0x1A at a line start",
       "one\n\x1A"
       "two\n",
       {"one"}},
      {"0x1A first",
       "\x1A"
       "one\n",
       {}},
      {"NUL cuts the line within its step", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
      {"NUL, line running past the step",
       strA100 + std::string(1, '\0') + Repeat('b', 50) + "\nnext\n",
       {strA100, Repeat('b', 23), "next"}},
      {"NUL past the first step, LF in the same step",
       strA130 + std::string(1, '\0') + Repeat('c', 10) + "\nnext\n",
       {strA130, "next"}},
      {"NUL past the first step, line running on",
       strA130 + std::string(1, '\0') + Repeat('c', 200) + "\n",
       {strA130, Repeat('c', 75)}},
      {"NUL as 128th byte",
       Repeat('a', 127) + std::string(1, '\0') + "tail\n",
       {Repeat('a', 127), "tail"}},
      {"NUL at the start of the second step",
       Repeat('a', 128) + std::string(1, '\0') + "z\nn\n",
       {Repeat('a', 128), "n"}},
      {"NUL then 0x1A", std::string("ab\0\x1A", 4) + "cd\n", {"ab"}},
      {"line of 128 bytes", Repeat('a', 128) + "\nx", {Repeat('a', 128), "x"}},
      {"line of 128 bytes at the end", Repeat('a', 128), {Repeat('a', 128)}},
      {"line of 127 bytes and CR LF", Repeat('a', 127) + "\r\nx\r\n", {Repeat('a', 127), "x"}},
      {"long CR LF line",
       Repeat('a', 300) + "\r\n" + Repeat('b', 1000) + "\r\n",
       {Repeat('a', 300), Repeat('b', 1000)}},
      {"long line with a lone CR",
       Repeat('a', 200) + "\r" + Repeat('b', 200) + "\n",
       {Repeat('a', 200) + "\r" + Repeat('b', 200)}},
  };
  for (const SReaderSetup& setup : kSetups) {
    for (const auto& c : cases) {
      EXPECT_EQ(ReadAll(c.data, setup.nChunk, setup.nBufferSize), c.expected)
          << c.name << " (chunk " << setup.nChunk << ", buffer " << setup.nBufferSize << ")";
    }
  }
}

TEST(LogReaderTest, LineBeginningWithNulReadsAsTheEnd) {
  for (const SReaderSetup& setup : kSetups) {
    CMemoryLogSource source(std::string("one\n\0two\nthree\n", 15), setup.nChunk);
    CLogReader reader(source, setup.nBufferSize);
    std::string strLine;
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "one");
    // The NUL cuts the step before any text, and the LF behind "two" comes after the cut, so
    // neither the length nor bLineEnd makes this a line.
    EXPECT_FALSE(reader.ReadLine(strLine)) << "chunk " << setup.nChunk;
    EXPECT_EQ(strLine, "");
    // A caller that goes on anyway gets the line behind it.
    ASSERT_TRUE(reader.ReadLine(strLine));
    EXPECT_EQ(strLine, "three");
  }
}

TEST(LogReaderTest, NothingIsReadAfter0x1A) {
  // The literal is split because "b" is a hex digit and would otherwise become part of the \x1A
  // escape.
  CMemoryLogSource source(
      "a\x1A"
      "b\n");
  CLogReader reader(source);
  std::string strLine;
  ASSERT_TRUE(reader.ReadLine(strLine));
  EXPECT_EQ(strLine, "a");
  // The 0x1A was already met while "a" was read and set m_bStreamEnd, so both calls return at once
  // and never reach the "b".
  EXPECT_FALSE(reader.ReadLine(strLine));
  EXPECT_FALSE(reader.ReadLine(strLine));
}

TEST(LogReaderTest, ReadErrorThrowsWithPathAndErrno) {
  const struct {
    std::string data;
    Lines before;  // lines read before the error shows
  } cases[] = {
      {"", {}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\npartial", {"one"}},
      {"one\ncr\r", {"one"}},  // the error comes while looking behind the CR
  };
  for (const auto& c : cases) {
    CMemoryLogSource source(c.data, 3, EIO);
    CLogReader reader(source);
    // Declared outside the try block so that the lines read before the exception can be compared
    // after it. The text "partial" is not among them, because the exception leaves ReadLine before
    // it returns true.
    Lines lines;
    std::string strLine;
    try {
      while (reader.ReadLine(strLine)) lines.push_back(strLine);
      ADD_FAILURE() << "no exception for '" << c.data << "'";
    } catch (const CFileException& e) {
      EXPECT_EQ(e.m_strFileName, "/var/log/sievra.log");
      EXPECT_EQ(e.m_lOsError, EIO);
      EXPECT_NE(std::string(e.what()).find("/var/log/sievra.log"), std::string::npos);
    }
    EXPECT_EQ(lines, c.before) << c.data;
  }
}

TEST(LogReaderTest, ReadsThroughALargeBuffer) {
  std::string strData;
  for (int i = 0; i < 20000; ++i)
    strData += "12.Dec.2026 10:00:00 --- New match " + std::to_string(i) + "\r\n";
  CMemoryLogSource source(strData);
  CLogReader reader(source);
  std::string strLine;
  int nLines = 0;
  while (reader.ReadLine(strLine)) {
    ASSERT_EQ(strLine, "12.Dec.2026 10:00:00 --- New match " + std::to_string(nLines));
    ++nLines;
  }
  EXPECT_EQ(nLines, 20000);
  EXPECT_GE(source.m_nLargestRequest, CLogReader::kDefaultBufferSize / 2);
  // The data is 828890 bytes and half a buffer is 131072, which allows 6 + 2 = 8 reads. A reader
  // that asked for one line at a time would need thousands.
  EXPECT_LE(source.m_nReads,
            static_cast<int>(strData.size() / (CLogReader::kDefaultBufferSize / 2)) + 2);
}

// The text-mode rules written out plainly on a whole string, to compare the
// buffered reader with.
Lines ReferenceLines(const std::string& strData) {
  // The translation comes first because steps are counted in translated bytes: a CR LF takes one
  // of the 128, not two.
  std::string strStream;
  for (std::size_t i = 0; i < strData.size() && strData[i] != '\x1A'; ++i) {
    if (strData[i] == '\r' && i + 1 < strData.size() && strData[i + 1] == '\n') continue;
    strStream.push_back(strData[i]);
  }
  Lines lines;
  std::size_t nPos = 0;
  for (;;) {
    std::string strLine;
    for (;;) {
      const std::size_t nLf = strStream.find('\n', nPos);
      // A step ends behind its LF, at the end of the stream or after 128 bytes, whichever comes
      // first. A missing LF is handled apart because npos + 1 would wrap to 0.
      const std::size_t nStepEnd =
          std::min(nLf == std::string::npos ? strStream.size() : nLf + 1, nPos + 128);
      const std::string strStep = strStream.substr(nPos, nStepEnd - nPos);
      nPos = nStepEnd;
      const std::string strText = strStep.substr(0, strStep.find('\0'));
      strLine += strText;
      // Less than 128 bytes of text means that an LF, a NUL or the end of the stream was met. The
      // second test catches 127 bytes plus LF, and back() is reached only for a text of 128 bytes.
      if (strText.size() < 128 || strText.back() == '\n') break;
    }
    // An empty line still has its LF at this point, so an empty string means the end of the stream
    // or a NUL at the line start.
    if (strLine.empty()) return lines;
    if (strLine.back() == '\n') strLine.pop_back();
    lines.push_back(strLine);
  }
}

TEST(LogReaderTest, AgreesWithThePlainRulesOnRandomData) {
  std::mt19937 rng(42);
  const char alphabet[] = {'a', 'a', 'a', 'a', 'b', '\r', '\n', '\n', '\0'};
  for (int nRound = 0; nRound < 300; ++nRound) {
    std::string strData(rng() % 700, ' ');
    for (char& c : strData) c = alphabet[rng() % sizeof alphabet];
    // Long runs without NUL, so that lines reach past 128 bytes.
    strData.insert(rng() % (strData.size() + 1), Repeat('x', rng() % 300));
    if (rng() % 8 == 0) strData.insert(rng() % (strData.size() + 1), 1, '\x1A');
    const Lines expected = ReferenceLines(strData);
    for (const SReaderSetup& setup : kSetups) {
      ASSERT_EQ(ReadAll(strData, setup.nChunk, setup.nBufferSize), expected)
          << "round " << nRound << " chunk " << setup.nChunk << " buffer " << setup.nBufferSize;
    }

    // With a held limit: each line's first bytes, its length, and where its
    // text lies in the source.
    const std::size_t nHeldLimit = 1 + rng() % 150;
    const SReaderSetup& setup = kSetups[rng() % std::size(kSetups)];
    CMemoryLogSource source(strData, setup.nChunk);
    CLogReader reader(source, setup.nBufferSize, nHeldLimit);
    std::string strLine;
    std::string strSpare;
    for (const std::string& strExpected : expected) {
      // Lines as copies and as views, in turn.
      if (strExpected.size() % 2 == 0) {
        ASSERT_TRUE(reader.ReadLine(strLine));
      } else {
        std::string_view line;
        ASSERT_TRUE(reader.ReadLine(line, strSpare));
        strLine.assign(line);
      }
      ASSERT_EQ(strLine, strExpected.substr(0, nHeldLimit)) << "round " << nRound;
      ASSERT_EQ(reader.LineLength(), strExpected.size()) << "round " << nRound;
      ASSERT_EQ(reader.LineIsCut(), strExpected.size() > nHeldLimit);
      // Reading back by offset and length works because a line's text has no gaps: a CR is dropped
      // only right before an LF, and a NUL ends the text.
      ASSERT_EQ(strData.substr(reader.LineOffset(), strExpected.size()), strExpected)
          << "round " << nRound;
    }
    EXPECT_FALSE(reader.ReadLine(strLine));
  }
}

}  // namespace
