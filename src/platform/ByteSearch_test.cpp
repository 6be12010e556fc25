#include "platform/ByteSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace {

// Against std::string_view on random texts of a small alphabet (so that
// patterns match often, partly and at both ends) of every length around the
// 16-byte steps, every start, and patterns of 0 to 20 bytes, NUL and high
// bytes included.
TEST(ByteSearchTest, FindsWhatStringViewFinds) {
  const char kAlphabet[] = {'a', 'b', '-', '\0', '\xB0'};
  std::mt19937 next(42);
  auto randomText = [&](std::size_t nLength) {
    std::string str;
    for (std::size_t i = 0; i < nLength; ++i) str += kAlphabet[next() % sizeof kAlphabet];
    return str;
  };
  for (int nRound = 0; nRound < 3000; ++nRound) {
    const std::string strText = randomText(next() % 70);
    // The text in a block of its own size, so that a sanitizer sees any read
    // past its end.
    const std::unique_ptr<char[]> pText(new char[strText.size()]);
    std::copy(strText.begin(), strText.end(), pText.get());
    const std::string_view text(pText.get(), strText.size());
    std::string strPattern = randomText(next() % 5);
    if (nRound % 7 == 0 && !strText.empty()) {
      // A pattern that is there, taken from the text (up to its very end).
      const std::size_t nFrom = next() % strText.size();
      strPattern = strText.substr(nFrom, next() % 21);
    }
    for (std::size_t nStart = 0; nStart <= strText.size() + 1; ++nStart) {
      ASSERT_EQ(FindBytes(text, strPattern, nStart), text.find(strPattern, nStart))
          << "text '" << strText << "' pattern '" << strPattern << "' from " << nStart;
    }
    for (const char ch : kAlphabet) {
      ASSERT_EQ(FindLastByte(text, ch), text.rfind(ch)) << "text '" << strText << "'";
    }
  }
}

// SameBytes against memcmp: every length up to 40 around the 8-byte steps,
// equal and with one byte changed at every place, high bytes included.
TEST(ByteSearchTest, SameBytesComparesAsMemcmp) {
  std::string strText;
  for (int i = 0; i < 40; ++i) strText += static_cast<char>(0x61 + i * 37 % 200);
  for (std::size_t nCount = 0; nCount <= strText.size(); ++nCount) {
    std::string strOther = strText;
    EXPECT_TRUE(SameBytes(strText.data(), strOther.data(), nCount)) << nCount;
    EXPECT_TRUE(SameText(strText.substr(0, nCount), strOther.substr(0, nCount)));
    for (std::size_t nAt = 0; nAt < nCount; ++nAt) {
      strOther = strText;
      strOther[nAt] = static_cast<char>(strOther[nAt] ^ 0x80);
      EXPECT_FALSE(SameBytes(strText.data(), strOther.data(), nCount)) << nCount << " " << nAt;
      EXPECT_FALSE(SameText(strText.substr(0, nCount), strOther.substr(0, nCount)));
    }
  }
  EXPECT_FALSE(SameText("ab", "abc"));
  EXPECT_FALSE(SameText("", "a"));
}

// The searches of the scan, and texts where nothing or everything matches.
TEST(ByteSearchTest, FindsTheMarkersOfALog) {
  const std::string_view strHead = "01 Jan  105 00:00:01 --- New match for message 0";
  const std::string_view strRule = "   Rule valid: [[Spam-Rules][Subject contains cheap 10]]";
  EXPECT_EQ(FindBytes(strHead, "--- New match"), 21u);
  EXPECT_EQ(FindBytes(strRule, "valid:"), 8u);
  EXPECT_EQ(FindBytes(strRule, "]]"), 54u);
  EXPECT_EQ(FindBytes(strRule, "]]", 55), std::string_view::npos);
  EXPECT_EQ(FindLastByte(strRule.substr(0, 54), '['), 28u);
  EXPECT_EQ(FindBytes(std::string(40, 'a'), "aa", 38), 38u);
  EXPECT_EQ(FindBytes(std::string(40, 'a'), "aa", 39), std::string_view::npos);
  EXPECT_EQ(FindBytes(std::string(40, 'a'), "ab"), std::string_view::npos);
  EXPECT_EQ(FindLastByte(std::string(40, 'a'), 'a'), 39u);
  EXPECT_EQ(FindLastByte("", 'a'), std::string_view::npos);
  EXPECT_EQ(FindBytes("", ""), 0u);
}

}  // namespace
