#include "platform/AsciiCase.h"

#include <locale>

#include "gtest/gtest.h"

TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"AppData", "APPDATA", true},
      {"LastDate", "lastdate", true},
      {"", "", true},
      {"AppData", "AppDat", false},
      {"[", "{", false},        // 0x5B and 0x7B are 0x20 apart but no letters
      {"@", "`", false},        // the bytes just outside A-Z and a-z
      {"\xC4", "\xE4", false},  // Latin-1 Ä and ä do not fold
      {"Stra\xDF"
       "e",
       "STRA\xDF"
       "E",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
  }
}

// Every byte against the classic "C" locale's classification, which is what
// the helpers promise whatever the process locale is.
TEST(AsciiCaseTest, EveryByteClassifiesAsTheCLocale) {
  const std::ctype<char>& ctype = std::use_facet<std::ctype<char>>(std::locale::classic());
  for (int n = 0; n < 256; ++n) {
    const char ch = static_cast<char>(n);
    SCOPED_TRACE(n);
    EXPECT_EQ(AsciiLower(ch), ctype.tolower(ch));
    EXPECT_EQ(AsciiUpper(ch), ctype.toupper(ch));
    EXPECT_EQ(IsAsciiLetter(ch), ctype.is(std::ctype_base::alpha, ch));
    EXPECT_EQ(IsAsciiDigit(ch), ctype.is(std::ctype_base::digit, ch));
    EXPECT_EQ(IsCSpace(ch), ctype.is(std::ctype_base::space, ch));
    EXPECT_EQ(IsBlankOrTab(ch), ctype.is(std::ctype_base::blank, ch));
  }
}

TEST(AsciiCaseTest, UpperCopyFoldsOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper(std::string_view("text Affinity_1 \xE4{}")), "TEXT AFFINITY_1 \xE4{}");
  EXPECT_EQ(AsciiUpper(std::string_view()), "");
}
