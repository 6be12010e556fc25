/*
 * Checks the UTF-8 rules on short texts with known results, first the length of one character and
 * then the repair of a whole text.
 */
#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8TextTest, CharLengthAcceptsOnlyWhatStrictDecodersAccept) {
  struct SCase {
    std::string strText;
    std::size_t nLength;
  };
  // The s suffix keeps the NUL in the string; a plain literal would end there and leave an empty
  // text, on which position 0 is not allowed.
  const SCase cases[] = {
      {"a", 1},
      {"\0"s, 1},
      {"\xC2\xB0", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\x80", 0},              // a continuation byte alone
      {"\xE2\x82", 0},          // cut short
      {"\xFF", 0},
  };
  for (const SCase& c : cases) EXPECT_EQ(Utf8CharLength(c.strText, 0), c.nLength) << c.strText;
}

// A cut character costs one replacement per byte: 0xE2 0x82 fails at its lead byte for want of a
// third, then 0x82 fails as a lead byte itself.
TEST(Utf8TextTest, MakeValidReplacesEachBadByteAndEveryNul) {
  struct SCase {
    std::string strIn;
    std::string strOut;
  };
  const SCase cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"\xC2\xB0 ok", "\xC2\xB0 ok"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\0b"s,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const SCase& c : cases) {
    std::string strText = c.strIn;
    MakeValidUtf8(strText);
    EXPECT_EQ(strText, c.strOut) << c.strIn;
  }
}

}  // namespace
