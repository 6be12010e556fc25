#include "platform/Utf8Converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Utf8ConverterTest, EveryCodePageBecomesValidUtf8) {
  using Kind = CCodePage::Kind;
  struct SCase {
    Kind kind;
    std::string strIn;
    std::string strOut;
  };
  const SCase cases[] = {
      {Kind::SingleByte, "plain", "plain"},
      {Kind::SingleByte, "caf\xE9 \xB0", "caf\xC3\xA9 \xC2\xB0"},  // read as Latin-1
      {Kind::Utf8, "caf\xC3\xA9", "caf\xC3\xA9"},
      {Kind::Utf8, "bad \xFF", "bad \xEF\xBF\xBD"},
      {Kind::Utf8, "a\0b"s,
       "a\xEF\xBF\xBD"
       "b"},
      {Kind::SingleByte, "a\0b"s,
       "a\xEF\xBF\xBD"
       "b"},
      {Kind::ShiftJis, "\x82\xA0 x", "\xE3\x81\x82 x"},  // hiragana a
      {Kind::ShiftJis, "x \x82", "x \xEF\xBF\xBD"},      // a lead byte cut off at the end
      {Kind::Gbk, "\xC4\xE3", "\xE4\xBD\xA0"},
      {Kind::Big5, "\xA4\xA4", "\xE4\xB8\xAD"},
      {Kind::Uhc, "\xB0\xA1", "\xEA\xB0\x80"},
  };
  for (const SCase& c : cases) {
    CUtf8Converter converter(c.kind);
    std::string strText = c.strIn;
    converter.Convert(strText);
    EXPECT_EQ(strText, c.strOut) << "kind " << static_cast<int>(c.kind) << ": " << c.strIn;
    // The same text converts the same way again (the state is reset).
    std::string strAgain = c.strIn;
    converter.Convert(strAgain);
    EXPECT_EQ(strAgain, c.strOut);
  }
}

}  // namespace
