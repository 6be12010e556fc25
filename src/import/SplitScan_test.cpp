#include "import/SplitScan.h"

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "import/LogReader.h"
#include "import/MemoryLogSource.h"

namespace {

// A hit as the block gives it back: the date as its bits and status.
using Hit = std::tuple<std::string, std::string, double, int>;

std::vector<Hit> Replayed(const CHitBlock& block) {
  std::vector<Hit> hits;
  block.Replay([&](std::string_view strRule, std::string_view strDate, const CDateTimeValue& dt) {
    hits.emplace_back(std::string(strRule), std::string(strDate), dt.GetDays(),
                      static_cast<int>(dt.GetStatus()));
  });
  return hits;
}

// A group as CHitGroups gives it back.
using Group = std::tuple<std::string, std::int64_t, std::string, std::int32_t>;

std::vector<Group> Replayed(const CHitGroups& groups) {
  std::vector<Group> vecGroups;
  groups.Replay([&](std::string_view strRule, std::int64_t nHits, const std::string& strDate,
                    std::int32_t nDay) {
    vecGroups.emplace_back(std::string(strRule), nHits, strDate, nDay);
  });
  return vecGroups;
}

// Plain texts gather their hits in the order of their first hits, with the
// last hit's date text (by day where days count); texts with quotes or
// bytes beyond ASCII keep each hit apart.
TEST(HitGroupsTest, GathersThePlainTextsHitsAndKeepsTheOthersApart) {
  using Hits = std::vector<std::tuple<std::string, std::string, std::int32_t>>;
  const Hits hits = {{"b", "t1", 1},
                     {"a", "t2", 1},
                     {"say \"hi\"", "t3", 1},
                     {"b", "t4", 1},
                     {"say 'hi'", "t5", 2},
                     {"say \"hi\"", "t6", 2},
                     {"R\xC3\xA4gel", "t7", 2},
                     {"b", "t8", 2},
                     {"", "t9", 2},
                     {"a", "t10", 2},
                     {"", "t11", 2},
                     {"R\xC3\xA4gel", "t12", 2}};
  const struct {
    bool bByDay;
    std::vector<Group> expected;
  } cases[] = {
      {false,
       {{"b", 3, "t8", 2},
        {"a", 2, "t10", 2},
        {"say \"hi\"", 1, "t3", 2},
        {"say 'hi'", 1, "t5", 2},
        {"say \"hi\"", 1, "t6", 2},
        {"R\xC3\xA4gel", 1, "t7", 2},
        {"", 2, "t11", 2},
        {"R\xC3\xA4gel", 1, "t12", 2}}},
      {true,
       {{"b", 2, "t4", 1},
        {"a", 1, "t2", 1},
        {"say \"hi\"", 1, "t3", 1},
        {"say 'hi'", 1, "t5", 2},
        {"say \"hi\"", 1, "t6", 2},
        {"R\xC3\xA4gel", 1, "t7", 2},
        {"b", 1, "t8", 2},
        {"", 2, "t11", 2},
        {"a", 1, "t10", 2},
        {"R\xC3\xA4gel", 1, "t12", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bByDay ? "by day" : "by rule");
    CHitGroups groups(c.bByDay);
    // Twice: what Clear leaves behind is counted afresh.
    for (int nRound = 0; nRound < 2; ++nRound) {
      for (const auto& [strRule, strDate, nDay] : hits) groups.Add(strRule, strDate, nDay);
      groups.Finish();
      std::vector<Group> vecGroups = Replayed(groups);
      if (!c.bByDay) {
        // Without days the group's day is only its last hit's.
        for (Group& group : vecGroups) std::get<3>(group) = 2;
      }
      EXPECT_EQ(vecGroups, c.expected);
      groups.Clear();
      EXPECT_TRUE(Replayed(groups).empty());
    }
  }
}

// Many texts (the table's queue waits from thousands of rows on): each
// text's hits are all counted, none is lost in the queue.
TEST(HitGroupsTest, CountsEveryHitAmongManyTexts) {
  // The texts built by appending (mingw's GCC warns wrongly on "x" + string).
  const auto text = [](const char* pszPrefix, int n) {
    std::string strText(pszPrefix);
    strText += std::to_string(n);
    return strText;
  };
  CHitGroups groups(false);
  constexpr int kTexts = 20000;
  for (int i = 0; i < 3 * kTexts; ++i) groups.Add(text("rule ", i % kTexts), text("t", i), 0);
  groups.Finish();
  const std::vector<Group> vecGroups = Replayed(groups);
  ASSERT_EQ(vecGroups.size(), std::size_t{kTexts});
  for (int i = 0; i < kTexts; ++i) {
    EXPECT_EQ(vecGroups[i], Group(text("rule ", i), 3, text("t", 2 * kTexts + i), 0));
  }
}

// Hits come back as they went in: texts sharing any part with the date
// before or none, empty texts, texts larger than the block, bytes of every
// value, and dates forward, back, equal, of another status, and negative
// zero beside zero.
TEST(HitBlockTest, GivesBackEveryHitAsItWasAdded) {
  std::mt19937 random(17);
  const auto text = [&](std::size_t nLength) {
    std::string strText(nLength, '\0');
    for (char& c : strText) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'a');
    return strText;
  };
  constexpr int kValid = static_cast<int>(CDateTimeValue::EStatus::Valid);
  constexpr int kInvalid = static_cast<int>(CDateTimeValue::EStatus::Invalid);
  std::vector<Hit> hits = {{"first", "14. Dec 2026 10:00:00 ", 46000.25, kValid},
                           {"first", "14. Dec 2026 10:00:00 ", 46000.25, kValid},
                           {"", "", 46000.25, kInvalid},
                           {"x", "14. Dec 2026 10:00:01 ", -693959.5, kValid},
                           {text(300000), text(5000), 0.0, kValid},
                           {"after the large one", "14. Dec 2026", -0.0, kValid}};
  for (int i = 0; i < 3000; ++i) {
    hits.emplace_back(text(random() % 40), text(random() % 25),
                      random() % 2 == 0 ? 46000.5 : random() / 7.0, kValid);
  }
  CHitBlock block(64 * 1024);
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (const auto& [strRule, strDate, dDays, nStatus] : hits) {
      block.Add(strRule, strDate,
                CDateTimeValue(dDays, static_cast<CDateTimeValue::EStatus>(nStatus)));
    }
    EXPECT_EQ(block.Size(), hits.size());
    EXPECT_EQ(Replayed(block), hits);
    EXPECT_TRUE(block.IsFull());
    // A block that is used again holds only its new hits.
    block.Clear();
    EXPECT_FALSE(block.IsFull());
    EXPECT_TRUE(Replayed(block).empty());
  }
}

// The second part begins behind the first line end after the place asked
// for that ends a line without the marker, and never at the log's end.
TEST(FindLogSplitTest, BeginsBehindALineThatIsNoHeadLine) {
  const std::string strHead = "14 Dec  126 10:00:00 --- New match\n";
  const std::string strRule = "   Rule valid: [[a][b]]\n";
  const struct {
    const char* name;
    std::string log;
    unsigned percent;
    std::uint64_t split;
  } cases[] = {
      {"behind a rule line", strHead + strRule + strHead + strRule, 10,
       strHead.size() + strRule.size()},
      {"head lines are skipped", "x\n" + strHead + strHead + strHead + "y\nz\n", 0,
       2 + 3 * strHead.size() + 2},
      {"a line whose marker a NUL cuts is no head line",
       std::string("x\n14 Dec --- New\0 match\ny\n", 26), 0, 24},
      {"no line after the place asked for", "x\n" + strHead, 50, 0},
      {"a split at the very end is none", strRule + strRule, 60, 0},
      {"no line end at all", std::string(1000, 'x'), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelbrun_test::CMemoryLogSource source(c.log);
    EXPECT_EQ(FindLogSplit(source, c.log.size() / 100 * c.percent, c.log.size()), c.split);
  }
}

TEST(LogPartTest, ReadsItsBytesOnly) {
  zelbrun_test::CMemoryLogSource source("0123456789");
  CLogPart middle(source, 3, 7);
  char szBuffer[16] = {};
  EXPECT_EQ(middle.Read(szBuffer, 3), 3);
  EXPECT_EQ(middle.Read(szBuffer + 3, 16), 1);
  EXPECT_EQ(middle.Read(szBuffer, 16), 0);
  EXPECT_EQ(std::string(szBuffer, 4), "3456");
  EXPECT_EQ(middle.ReadAt(2, szBuffer, 16), 2);
  EXPECT_EQ(std::string(szBuffer, 2), "56");
  EXPECT_EQ(middle.ReadAt(4, szBuffer, 16), 0);
  CLogPart rest(source, 8);
  EXPECT_EQ(rest.Read(szBuffer, 16), 2);
  EXPECT_EQ(std::string(szBuffer, 2), "89");
  EXPECT_EQ(rest.ReadAt(UINT64_MAX - 1, szBuffer, 16), 0);
}

}  // namespace

// The first part's end is set after its reader began: the lines read on are
// those of a part that ended there from the start, whatever the reader held.
TEST(LogPartTest, AnEndSetLateReadsAsThoughSetAtTheStart) {
  std::string strLog = "first\r\nsecond\nthird with a lone \r inside\n";
  strLog += std::string(300, 'x') + "\n";  // read in 128-byte steps where the buffer is short
  strLog += std::string("a NUL \0 cuts\n", 13) + "\n" + "last\r\n" + "no end";
  const auto lines = [](CLogReader& reader) {
    std::vector<std::string> vecLines;
    std::string strLine;
    while (reader.ReadLine(strLine)) vecLines.push_back(strLine);
    vecLines.push_back(reader.AtDataEnd() ? "<end>" : "<no end>");
    return vecLines;
  };
  int nChecked = 0;
  for (const std::size_t nBufferSize : {std::size_t{2}, std::size_t{16}, std::size_t{1} << 16}) {
    for (std::size_t nEnd = 1; nEnd <= strLog.size(); ++nEnd) {
      if (strLog[nEnd - 1] != '\n') continue;  // a split always follows a line end
      zelbrun_test::CMemoryLogSource fromStart(strLog);
      CLogPart endedPart(fromStart, 0, nEnd);
      CLogReader endedReader(endedPart, nBufferSize);
      const std::vector<std::string> vecExpected = lines(endedReader);
      for (std::size_t nBefore = 0;; ++nBefore) {
        SCOPED_TRACE("buffer " + std::to_string(nBufferSize) + ", end " + std::to_string(nEnd) +
                     ", " + std::to_string(nBefore) + " lines before");
        zelbrun_test::CMemoryLogSource source(strLog);
        CLogPart part(source, 0);
        CLogReader reader(part, nBufferSize);
        std::vector<std::string> vecLines;
        std::string strLine;
        while (vecLines.size() < nBefore && reader.ReadLine(strLine)) vecLines.push_back(strLine);
        if (vecLines.size() < nBefore || reader.Position() > nEnd) break;
        part.SetEnd(nEnd);
        reader.EndAt(nEnd);
        for (std::string& strRest : lines(reader)) vecLines.push_back(std::move(strRest));
        EXPECT_EQ(vecLines, vecExpected);
        ++nChecked;
      }
    }
  }
  EXPECT_GT(nChecked, 50);
}
