/*
 * Checks CCodePage against byte strings with answers worked out by hand, and against an
 * independent character walk over random double-byte text. Pages built from a Kind alone carry no
 * system lead bytes, so these checks exercise the built-in ranges and do not depend on the
 * machine. The environment tests drive FromEnvironment, on POSIX through LC_ALL, which a fixture
 * puts back, or through a CEnvironment made for the case, which leaves the process untouched. On
 * Windows the system's lead-byte tables and ANSI code page are checked too.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/LocaleInfo.h"

namespace {

using Kind = CCodePage::Kind;
constexpr std::size_t npos = std::string_view::npos;

// An empty name gives single-byte here; the UTF-8 default for a locale that names no code set
// belongs to FromEnvironment. GB2312 can share the GBK kind since GBK is a superset of it.
TEST(CodePageTest, FromCodeSetNameKnowsTheSets) {
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"UTF-8", Kind::Utf8},
      {"utf8", Kind::Utf8},
      {"ANSI_X3.4-1968", Kind::Utf8},  // the C/POSIX locale
      {"US-ASCII", Kind::Utf8},
      {"ISO-8859-1", Kind::SingleByte},
      {"ISO-8859-15", Kind::SingleByte},
      {"KOI8-R", Kind::SingleByte},
      {"CP1252", Kind::SingleByte},
      {"", Kind::SingleByte},
      {"SHIFT_JIS", Kind::ShiftJis},
      {"Shift_JIS", Kind::ShiftJis},
      {"SJIS", Kind::ShiftJis},
      {"CP932", Kind::ShiftJis},
      {"WINDOWS-31J", Kind::ShiftJis},
      {"GBK", Kind::Gbk},
      {"CP936", Kind::Gbk},
      {"GB2312", Kind::Gbk},
      {"GB18030", Kind::Gb18030},
      {"BIG5", Kind::Big5},
      {"BIG5-HKSCS", Kind::Big5},
      {"CP950", Kind::Big5},
      {"EUC-KR", Kind::Uhc},
      {"UHC", Kind::Uhc},
      {"CP949", Kind::Uhc},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CCodePage::FromCodeSetName(c.name).GetKind(), c.kind) << c.name;
  }
}

// The same bytes can give different answers by kind. In 81 30 81 30 5B, GBK has boundaries at 0, 2
// and 4, so the pattern 81 30 5B matches at 2; GB18030 reads the first four bytes as one
// character, so offset 2 is inside it and the result is npos.
TEST(CodePageTest, FindGoesByCharacters) {
  const struct {
    Kind kind;
    std::string text;
    std::string pattern;
    // Has to be a character boundary: in "\x81[a[" the value 2 is just past the pair, and the next
    // bracket is at 3. A start equal to the size still finds an empty pattern there; a start
    // beyond the size gives npos.
    std::size_t start;
    std::size_t expected;
  } cases[] = {
      // Shift_JIS: 0x81 0x5B is one character (the long vowel mark), 0x95 0x5C too.
      {Kind::ShiftJis, "\x81[", "[", 0, npos},
      {Kind::ShiftJis, "\x81[[", "[", 0, 2},
      {Kind::ShiftJis, "a\x95\\b", "\\", 0, npos},
      {Kind::ShiftJis, "a\x95\\\\", "\\", 0, 3},
      {Kind::ShiftJis, "\xE0[", "[", 0, npos},
      {Kind::ShiftJis, "\xFC[", "[", 0, npos},
      {Kind::ShiftJis, "\xB1[", "[", 0, 1},  // half-width katakana: one byte
      {Kind::ShiftJis, "\xA0[", "[", 0, 1},
      {Kind::ShiftJis, "\xFD[", "[", 0, 1},
      {Kind::ShiftJis, "\x81--- New match", "--- New match", 0, npos},
      {Kind::ShiftJis, "\x81--- New match--- New match", "--- New match", 0, 14},
      {Kind::ShiftJis, "\x81\"x\"", "\"", 0, 3},
      {Kind::ShiftJis, "[a[", "[", 1, 2},
      {Kind::ShiftJis, "\x81[a[", "[", 2, 3},
      {Kind::ShiftJis, "ab\x81", "\x81", 0, 2},  // a lead byte at the end stands alone
      {Kind::ShiftJis, "", "", 0, 0},
      {Kind::ShiftJis, "ab", "", 2, 2},
      {Kind::ShiftJis, "ab", "b", 3, npos},
      // The same bytes are a plain byte search in UTF-8 and single-byte sets.
      {Kind::Utf8, "\x81[", "[", 0, 1},
      {Kind::Utf8, "\x81--- New match", "--- New match", 0, 1},
      {Kind::SingleByte, "a\x95\\b", "\\", 0, 2},
      {Kind::SingleByte, "ab", "b", 3, npos},
      // GBK / Big5 / UHC: leads 0x81 to 0xFE.
      {Kind::Gbk, "\xFE[", "[", 0, npos},
      {Kind::Gbk, "\x80[", "[", 0, 1},
      {Kind::Gbk, "\x81\x30\x81\x30[", "\x81\x30[", 0, 2},
      {Kind::Big5, "\xA4[", "[", 0, npos},
      {Kind::Big5, "\xA4[]][", "]]", 0, 2},
      {Kind::Big5, "\xA4]]]", "]]", 0, 2},
      {Kind::Uhc, "\xB0valid:", "valid:", 0, npos},
      {Kind::Uhc, "\xB0\xB0valid:", "valid:", 0, 2},
      // GB18030: a second byte 0x30 to 0x39 makes a four-byte character.
      {Kind::Gb18030, "\x81\x30\x81\x30[", "\x81\x30[", 0, npos},
      {Kind::Gb18030, "\x81\x30\x81\x30[", "[", 0, 4},
      {Kind::Gb18030, "\x81\x39\xFE\x39[", "[", 0, 4},
      {Kind::Gb18030, "\x81\x30\x81[[", "[", 0, 4},  // no four-byte form: two pairs
      {Kind::Gb18030, "\x81\x30[", "[", 0, 2},       // cut short: a pair
  };
  for (const auto& c : cases) {
    // Kind is a scoped enum without stream output, so a failure shows its number, for example 2
    // for ShiftJis.
    EXPECT_EQ(CCodePage(c.kind).Find(c.text, c.pattern, c.start), c.expected)
        << "kind " << static_cast<int>(c.kind) << " text '" << c.text << "' pattern '" << c.pattern
        << "' start " << c.start;
  }
}

// The last matching byte is not enough, because it may be a trail byte, and that shows only when
// the text is read from a known boundary. In GB18030, "[\x81\x30\x81[" splits into "[", 81 30 and
// 81 5B, so the answer is 0, not 4.
TEST(CodePageTest, FindLastSkipsTrailBytes) {
  const struct {
    Kind kind;
    std::string text;
    std::size_t expected;
  } cases[] = {
      {Kind::ShiftJis, "[a\x81[", 0},
      {Kind::ShiftJis, "\x81[\x81[", npos},
      {Kind::ShiftJis, "a[b[", 3},
      {Kind::ShiftJis, "", npos},
      {Kind::ShiftJis, "\xB1[", 1},
      {Kind::Gbk, "[\xC4[x", 0},
      {Kind::Gb18030, "[\x81\x30\x81\x30[", 5},
      {Kind::Gb18030, "[\x81\x30\x81[", 0},
      {Kind::Utf8, "[a\x81[", 3},
      {Kind::SingleByte, "[a\x81[", 3},
      {Kind::Utf8, "abc", npos},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CCodePage(c.kind).FindLast(c.text, '['), c.expected)
        << "kind " << static_cast<int>(c.kind) << " text '" << c.text << "'";
  }
}

// UTF-8 text grows while it is changed: the three bytes of "\"a\"" become five. In Shift_JIS only
// a quote that is a character of its own may change, or the pair before it would be torn apart.
TEST(CodePageTest, ReplaceChangesWholeCharactersOnly) {
  const struct {
    Kind kind;
    std::string text;
    char ch;
    // Some literals are split after \xB0 because a hex escape takes in all hex digits that follow:
    // "\xB0a" would be read as one escape, not as the byte B0 and the letter a.
    std::string expected;
  } cases[] = {
      {Kind::Utf8, "\"a\"", '"',
       "\xC2\xB0"
       "a\xC2\xB0"},
      {Kind::Utf8, "no quote", '"', "no quote"},
      {Kind::Utf8, "", '"', ""},
      {Kind::SingleByte, "'a'b", '\'',
       "\xB0"
       "a\xB0"
       "b"},
      {Kind::ShiftJis, "a\"b", '"',
       "a\xB0"
       "b"},
      {Kind::ShiftJis, "\x81\"\"", '"', "\x81\"\xB0"},  // the first quote is a trail byte
      {Kind::ShiftJis, "\x95\\\\", '\\', "\x95\\\xB0"},
      {Kind::Gb18030, "\x81\x30\x81\x30'", '\'', "\x81\x30\x81\x30\xB0"},
  };
  for (const auto& c : cases) {
    const CCodePage codePage(c.kind);
    std::string text = c.text;
    // The replacement comes from the same page, so its length follows the kind: two bytes in
    // UTF-8, one in the others.
    codePage.Replace(text, c.ch, codePage.DegreeSign());
    EXPECT_EQ(text, c.expected) << "kind " << static_cast<int>(c.kind) << " text '" << c.text
                                << "'";
  }
}

TEST(CodePageTest, DegreeSignIsOneByteOutsideUtf8) {
  EXPECT_EQ(CCodePage(Kind::Utf8).DegreeSign(), "\xC2\xB0");
  for (Kind kind :
       {Kind::SingleByte, Kind::ShiftJis, Kind::Gbk, Kind::Gb18030, Kind::Big5, Kind::Uhc}) {
    EXPECT_EQ(CCodePage(kind).DegreeSign(), "\xB0") << static_cast<int>(kind);
  }
}

// Character boundaries found by a plain walk from the start, for comparison.
std::vector<bool> Boundaries(Kind kind, const std::string& text) {
  // One entry more than the text has bytes, so that the end of the text can be marked as a
  // boundary too.
  std::vector<bool> vBoundary(text.size() + 1, false);
  std::size_t nPos = 0;
  while (nPos < text.size()) {
    vBoundary[nPos] = true;
    const auto c = static_cast<unsigned char>(text[nPos]);
    std::size_t nLength = 1;
    // Shift_JIS leads are 0x81 to 0x9F and 0xE0 to 0xFC; the gap holds single-byte characters. So
    // 0xA1 and 0xFE stand alone here but begin a pair in the other kinds.
    const bool bLead = kind == Kind::ShiftJis ? ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) && c <= 0xFC
                                              : c >= 0x81 && c <= 0xFE;
    // A lead byte that is the last byte keeps length 1, so the walk never steps past the end.
    if (bLead && nPos + 1 < text.size()) {
      nLength = 2;
      const auto c1 = static_cast<unsigned char>(text[nPos + 1]);
      // The four-byte form needs all four bytes present and in range. 81 30 81 30 is one
      // character; 81 30 81 5B fails on the last byte and stays a pair, with the next boundary two
      // bytes on.
      if (kind == Kind::Gb18030 && c1 >= 0x30 && c1 <= 0x39 && nPos + 3 < text.size()) {
        const auto c2 = static_cast<unsigned char>(text[nPos + 2]);
        const auto c3 = static_cast<unsigned char>(text[nPos + 3]);
        if (c2 >= 0x81 && c2 <= 0xFE && c3 >= 0x30 && c3 <= 0x39) nLength = 4;
      }
    }
    nPos += nLength;
  }
  // The loop stops before the end, so it is marked here. For an empty text this is the only
  // boundary, and searches for the next boundary rely on it to stop.
  vBoundary[text.size()] = true;
  return vBoundary;
}

// Compares Find, FindLast and BoundaryAtOrAfter with the boundaries of the plain walk, so an error
// in how CCodePage steps shows up even in byte mixes the tables do not list.
TEST(CodePageTest, SearchesAgreeWithACharacterWalkOnRandomText) {
  // The bytes are picked to collide: 0x81 and 0xE0 are leads in all five kinds, 0xA1 and 0xFE in
  // all but Shift_JIS, '0' can continue a GB18030 four-byte form, and the brackets and 'a' can be
  // trail bytes. An array of single chars has no terminator, so sizeof is exactly 8.
  const char alphabet[] = {'\x81', '\xE0', '\xA1', '\xFE', '0', '[', ']', 'a'};
  const std::string patterns[] = {"[", "]]", "0[", "\x81[", "a\x81", "\xA1\xA1"};
  // With a fixed seed the engine gives the same sequence on every run, so a failing text can be
  // reproduced.
  std::mt19937 rng(1234);
  for (Kind kind : {Kind::ShiftJis, Kind::Gbk, Kind::Gb18030, Kind::Big5, Kind::Uhc}) {
    const CCodePage codePage(kind);
    for (int nRound = 0; nRound < 2000; ++nRound) {
      // Lengths run from 0 to 19, so empty texts and characters cut off at the end occur as well.
      std::string text(rng() % 20, ' ');
      for (char& c : text) c = alphabet[rng() % sizeof alphabet];
      const std::vector<bool> vBoundary = Boundaries(kind, text);
      for (const std::string& pattern : patterns) {
        std::size_t nExpected = npos;
        // Adding on the left keeps the test right for texts shorter than the pattern; text.size()
        // - pattern.size() would wrap around, being unsigned.
        for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
          // Only the start of a match must be a boundary, not its end: "a\x81" matches at 0 in
          // "a\x81[", although 0x81 there is the first half of a pair.
          if (vBoundary[i] && text.compare(i, pattern.size(), pattern) == 0) {
            nExpected = i;
            break;
          }
        }
        // ASSERT ends the test at the first mismatch; one wrong stepping rule could otherwise
        // report thousands of failures.
        ASSERT_EQ(codePage.Find(text, pattern), nExpected)
            << static_cast<int>(kind) << " '" << text << "' '" << pattern << "'";
      }
      std::size_t nLast = npos;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (vBoundary[i] && text[i] == '[') nLast = i;
      }
      ASSERT_EQ(codePage.FindLast(text, '['), nLast) << static_cast<int>(kind) << " '" << text;
      // Goes one past the size, to check that a target beyond the text is held to text.size().
      for (std::size_t nTarget = 0; nTarget <= text.size() + 1; ++nTarget) {
        // The search upwards from here needs no limit, since Boundaries has marked the entry at
        // text.size().
        std::size_t nBoundary = std::min(nTarget, text.size());
        while (!vBoundary[nBoundary]) ++nBoundary;
        ASSERT_EQ(codePage.BoundaryAtOrAfter(text, nTarget), nBoundary)
            << static_cast<int>(kind) << " '" << text << "' " << nTarget;
      }
    }
  }
}

#if !defined(_WIN32)
// The process environment's LC_CTYPE decides on POSIX only; Windows takes the
// ANSI code page (LocaleInfo_windows_test.cpp).

// Sets LC_ALL for one test and puts the old value back.
class CodePageEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pszOld = std::getenv("LC_ALL");
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    if (pszOld != nullptr) m_strOld = pszOld;
  }
  // GoogleTest runs this after a failed or skipped test body too, so a changed LC_ALL does not
  // leak into later tests.
  void TearDown() override {
    if (m_strOld) {
      setenv("LC_ALL", m_strOld->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  // Empty when LC_ALL was not set at all, which is kept apart from set to an empty string.
  std::optional<std::string> m_strOld;
};

// LC_ALL comes before LC_CTYPE and LANG, so setting it alone decides, whatever the machine's other
// variables say.
TEST_F(CodePageEnvironmentTest, CLocaleCountsAsUtf8) {
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::Utf8);
  setenv("LC_ALL", "POSIX", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::Utf8);
}

// The code set is the part after the dot, without a modifier such as "@euro". The answers differ
// within one process, so FromEnvironment must read the variables anew on each call; a cached
// result would fail at the second check.
TEST_F(CodePageEnvironmentTest, MissingLocaleUsesTheNamedCodeSet) {
  setenv("LC_ALL", "xx_YY.SJIS", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::ShiftJis);
  setenv("LC_ALL", "xx_YY.GB18030@euro", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::Gb18030);
  setenv("LC_ALL", "xx_YY", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::Utf8);
}

TEST_F(CodePageEnvironmentTest, InstalledLatin1LocaleIsSingleByte) {
  locale_t hLocale = newlocale(LC_CTYPE_MASK, "de_DE.iso88591", static_cast<locale_t>(nullptr));
  // Without the locale the name after the dot would be used, and that gives single-byte as well,
  // so the test would pass without trying an installed locale.
  if (hLocale == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "de_DE.iso88591 not installed";
  freelocale(hLocale);
  setenv("LC_ALL", "de_DE.iso88591", 1);
  EXPECT_EQ(CCodePage::FromEnvironment().GetKind(), Kind::SingleByte);
}

#endif

// The given environment's variables decide, in the C library's order; the
// process environment plays no part.
TEST(CodePageGivenEnvironmentTest, GivenEnvironmentChoosesTheVariable) {
  // A variable that is set and not empty ends the search even if it names no code set:
  // LC_ALL=xx_YY gives UTF-8 although LANG names SJIS.
  const struct {
    std::vector<std::string> entries;
    Kind kind;
  } cases[] = {
      {{}, Kind::Utf8},  // no variable: the "C" locale
      {{"LANG=xx_YY.SJIS"}, Kind::ShiftJis},
      {{"LANG=xx_YY.SJIS", "LC_CTYPE=xx_YY.BIG5"}, Kind::Big5},
      {{"LANG=xx_YY.SJIS", "LC_CTYPE=xx_YY.BIG5", "LC_ALL=xx_YY.GBK"}, Kind::Gbk},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=xx_YY.UHC"}, Kind::Uhc},  // empty ones count as unset
      {{"LC_ALL=xx_YY", "LANG=xx_YY.SJIS"}, Kind::Utf8},        // first one set wins, no set in it
      {{"LC_TIME=xx_YY.SJIS", "LC_MESSAGES=xx_YY.GBK"}, Kind::Utf8},  // other categories
      {{"lc_all=xx_YY.SJIS"}, Kind::Utf8},                            // names match exactly
      {{"LC_ALL=POSIX", "LANG=xx_YY.SJIS"}, Kind::Utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    EXPECT_EQ(CCodePage::FromEnvironment(CEnvironment(c.entries)).GetKind(), c.kind);
  }
  // Checked only where the system can name this locale's code set; elsewhere the block is passed
  // over without a skip message.
  if (ReadCodeSetName("de_DE.iso88591")) {
    EXPECT_EQ(CCodePage::FromEnvironment(CEnvironment({"LC_CTYPE=de_DE.iso88591"})).GetKind(),
              Kind::SingleByte);
  }
}

}  // namespace

#if defined(_WIN32)
namespace {

// Windows names the lead bytes of its double-byte code pages itself; they
// agree with the ranges that the code page's own tables give.
TEST(CodePageWindowsTest, LeadBytesComeFromTheSystem) {
  const struct {
    const char* name;
    // For CP932 this is just the first of its two ranges; the one from 0xE0 is not checked here.
    unsigned nFirst, nLast;  // one range of lead bytes
    unsigned nNotLead;       // a byte of the upper half that is no lead byte
  } cases[] = {{"CP932", 0x81, 0x9F, 0xA0},
               {"CP936", 0x81, 0xFE, 0x80},
               {"CP949", 0x81, 0xFE, 0xFF},
               {"CP950", 0x81, 0xFE, 0x80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::bitset<256> leadBytes;
    ASSERT_TRUE(ReadLeadBytes(c.name, leadBytes));
    for (unsigned nByte = c.nFirst; nByte <= c.nLast; ++nByte) EXPECT_TRUE(leadBytes.test(nByte));
    EXPECT_FALSE(leadBytes.test(c.nNotLead));
    // A bracket can be a trail byte in these pages, but it must never count as a lead, or searches
    // would swallow the byte after it.
    EXPECT_FALSE(leadBytes.test('['));
  }
  // One marker bit shows that a refused call leaves the caller's set alone: a count of 0 would
  // mean it was cleared, a larger one that it was filled.
  std::bitset<256> untouched;
  untouched.set(7);
  EXPECT_FALSE(ReadLeadBytes("CP1252", untouched));  // single-byte: no table
  // UTF-8 is multi-byte but not a double-byte page, so it has no lead bytes to report.
  EXPECT_FALSE(ReadLeadBytes("CP65001", untouched));
  EXPECT_FALSE(ReadLeadBytes("SJIS", untouched));  // not a Windows code page name
  EXPECT_EQ(untouched.count(), 1u);
}

// The user's code page is the ANSI code page, whatever LC_ALL says.
TEST(CodePageWindowsTest, UserCodePageIsTheAnsiCodePage) {
  const std::optional<std::string> strAnsi = ReadAnsiCodeSetName();
  ASSERT_TRUE(strAnsi.has_value());
  // rfind with position 0 can match only at the front, so this tests for the prefix "CP".
  EXPECT_EQ(strAnsi->rfind("CP", 0), 0u);
  _putenv_s("LC_ALL", "xx_YY.SJIS");
  const Kind kind = CCodePage::FromEnvironment().GetKind();
  // An empty value removes the variable on Windows. The kind was read before this, while LC_ALL
  // still named SJIS.
  _putenv_s("LC_ALL", "");
  // The ANSI code page depends on the machine, so the expected kind is derived from its name
  // rather than fixed.
  EXPECT_EQ(kind, CCodePage::FromCodeSetName(*strAnsi).GetKind());
}

}  // namespace
#endif
