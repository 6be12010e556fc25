/*
 * Checks the converters byte for byte against tables of inputs and expected outputs, then the
 * cutting and counting by code points, and last a very long text. Each table row is printed on
 * failure, so a broken case can be told from the others.
 */
#include "report/SafeText.h"

#include <gtest/gtest.h>

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(SafeTextTest, ValidUtf8ReplacesEachByteThatBeginsNoCharacter) {
  struct SCase {
    std::string in;
    std::string out;
  };
  // The expected number of replacements equals the number of rejected bytes, not of broken
  // sequences: the surrogate gives three. The row with a NUL passes its length, since a plain
  // literal would end at the NUL.
  for (const SCase& c : std::vector<SCase>{
           {"plain", "plain"},
           {"Grad\xC2\xB0", "Grad\xC2\xB0"},                     // degree sign, UTF-8
           {"Grad\xB0", "Grad" + kFffd},                         // degree sign, Latin-1
           {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // four bytes
           {"\xC0\xAF", kFffd + kFffd},                          // overlong '/'
           {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
           {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
           {"ab\xE2\x82", "ab" + kFffd + kFffd},                 // cut at the end
           {std::string("a\0b", 3), std::string("a\0b", 3)},
       }) {
    EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
  }
}

TEST(SafeTextTest, EachFormatEscapesWhatItMust) {
  struct SCase {
    std::string in;
    std::string html;
    std::string json;
    std::string csv;
    std::string terminal;
  };
  // One input runs through four formats to show where they differ. CR is replaced in HTML while LF
  // and tab stay, JSON uses short escapes, CSV keeps the bytes and adds quotes, and the terminal
  // form replaces all three. The lone Latin-1 byte B0 stays as it is only in CSV.
  for (const SCase& c : std::vector<SCase>{
           {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
            "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"", "<script>alert(1)</script>",
            "<script>alert(1)</script>"},
           {"a \"b\", 'c' & d", "a &quot;b&quot;, &#39;c&#39; &amp; d",
            "\"a \\\"b\\\", 'c' \\u0026 d\"", "\"a \"\"b\"\", 'c' & d\"", "a \"b\", 'c' & d"},
           {"x\r\ny\tz", "x" + kFffd + "\ny\tz", "\"x\\r\\ny\\tz\"", "\"x\r\ny\tz\"",
            "x" + kFffd + kFffd + "y" + kFffd + "z"},
           {"\x1B[31m\\", kFffd + "[31m\\", "\"\\u001b[31m\\\\\"", "\x1B[31m\\", kFffd + "[31m\\"},
           {"\xC2\x85\xE2\x80\xA8", kFffd + "\xE2\x80\xA8", "\"\xC2\x85\\u2028\"",
            "\xC2\x85\xE2\x80\xA8", kFffd + "\xE2\x80\xA8"},
           {"Grad\xB0", "Grad" + kFffd, "\"Grad" + kFffd + "\"", "Grad\xB0", "Grad" + kFffd},
           {"", "", "\"\"", "", ""},
       }) {
    EXPECT_EQ(HtmlText(c.in), c.html) << c.in;
    EXPECT_EQ(JsonString(c.in), c.json) << c.in;
    EXPECT_EQ(CsvField(c.in), c.csv) << c.in;
    EXPECT_EQ(TerminalText(c.in), c.terminal) << c.in;
  }
}

TEST(SafeTextTest, CutToColumnsCountsCharactersNotBytes) {
  EXPECT_EQ(CutToColumns("abcdef", 6), "abcdef");
  EXPECT_EQ(CutToColumns("abcdefg", 6), "abcde\xE2\x80\xA6");
  EXPECT_EQ(CutToColumns("\xC2\xB0\xC2\xB0\xC2\xB0", 3), "\xC2\xB0\xC2\xB0\xC2\xB0");
  // Seven bytes but four characters, so one too many for 3 columns: two degree signs and the
  // ellipsis remain.
  EXPECT_EQ(CutToColumns("\xC2\xB0\xC2\xB0\xC2\xB0x", 3), "\xC2\xB0\xC2\xB0\xE2\x80\xA6");
  EXPECT_EQ(CutToColumns("abc", 1), "\xE2\x80\xA6");
  EXPECT_EQ(CodePoints("a\xC2\xB0\xF0\x9F\x98\x80"), 3u);
}

TEST(SafeTextTest, MegabyteNameStaysWhole) {
  const std::string strName(1 << 20, '<');
  const std::string strHtml = HtmlText(strName);
  // Each '<' becomes the four bytes of "&lt;", so the size shows that nothing was dropped or cut.
  EXPECT_EQ(strHtml.size(), strName.size() * 4);
  EXPECT_EQ(strHtml.find('<'), std::string::npos);
}

}  // namespace
