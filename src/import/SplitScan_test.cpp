#include "import/SplitScan.h"

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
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
    EXPECT_EQ(FindLogSplit(source, c.log.size(), c.percent), c.split);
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
