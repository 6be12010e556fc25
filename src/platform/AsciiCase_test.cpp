#include "platform/AsciiCase.h"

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
