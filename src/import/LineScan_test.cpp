#include "import/LineScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace std::string_literals;

TEST(LineScanTest, FindsEachSpecialByteWhereverItStands) {
  const struct {
    std::string text;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"no special byte at all, longer than one step of sixteen", 55},
      {"\n", 0},
      {"abc\r\ndef", 3},
      {"0123456789abcdef\n", 16},          // right after a whole step
      {"0123456789abcde\x1A", 15},         // the last byte of a step
      {"0123456789abcdef0123\0x"s, 20},    // in the second step
      {"\xFF\xFE\x80 high bytes\n"s, 14},  // bytes above 0x7F are text
  };
  for (const auto& c : cases) {
    const char* pBegin = c.text.data();
    const char* pEnd = pBegin + c.text.size();
    EXPECT_EQ(FindLineSpecial(pBegin, pEnd) - pBegin, static_cast<long>(c.expected)) << c.text;
    EXPECT_EQ(FindLineSpecialPortable(pBegin, pEnd) - pBegin, static_cast<long>(c.expected));
  }
}

TEST(LineScanTest, FastAndPortableSearchesAgreeOnRandomBuffers) {
  std::mt19937 random(20261215);
  const char alphabet[] = {'a', ' ', '\n', '\r', '\0', '\x1A', '\x80', '['};
  for (int nRound = 0; nRound < 2000; ++nRound) {
    std::string strBuffer(random() % 100, 'x');
    // Mostly plain text, now and then one of the special bytes.
    for (char& c : strBuffer) {
      if (random() % 40 == 0) c = alphabet[random() % sizeof alphabet];
    }
    const std::size_t nStart = strBuffer.empty() ? 0 : random() % strBuffer.size();
    const char* p = strBuffer.data() + nStart;
    const char* pEnd = strBuffer.data() + strBuffer.size();
    ASSERT_EQ(FindLineSpecial(p, pEnd), FindLineSpecialPortable(p, pEnd))
        << "round " << nRound;
  }
}

}  // namespace
