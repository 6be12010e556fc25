/*
 * Checks the settings text functions on strings alone, without a file. One table feeds
 * FindIniValue and a second feeds SetIniValue, always asking for "LastDate" in "Settings", so a
 * case differs only in its text. The write test also reads its result back, which ties the two
 * functions together. A last test covers the names and values that CanHoldIniValue accepts or
 * turns down.
 */
#include "platform/IniText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// --- finding a value

struct ReadCase {
  const char* pszName;
  // A hex escape swallows every hex digit after it, so the character that follows one in these
  // texts must not be 0-9 or a-f in either case.
  std::string strFile;
  std::string strExpected;  // "<default>" when the default is expected
};

void PrintTo(const ReadCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class IniFindTest : public testing::TestWithParam<ReadCase> {};

TEST_P(IniFindTest, FindsTheRawValue) {
  // The marker keeps a missing value apart from an empty one: "LastDate=" must give "", while a
  // text without the entry gives "<default>".
  EXPECT_EQ(FindIniValue(GetParam().strFile, "Settings", "LastDate").value_or("<default>"),
            GetParam().strExpected);
}

// In "LoneCrIsContent" the value is followed by CR CR LF; only the second CR belongs to the line
// ending, so the value keeps the first. In "SectionTwice" the first [Settings] lacks the entry and
// [Other] is passed over, so the search goes on to the later [settings] and gives "2". "Comments"
// has blanks before "#", which shows that a line is trimmed before its first character is judged.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFindTest,
    testing::Values(
        ReadCase{"Plain", "[Settings]\nLastDate=27. Sep 2005  20:52:29\n",
                 "27. Sep 2005  20:52:29"},
        ReadCase{"NamesInOtherCase", "[SETTINGS]\nlastdate=x\n", "x"},
        ReadCase{"RawBytesUntrimmed", "[Settings]\nLastDate=  a \"b\" ;c\\d \t\n",
                 "  a \"b\" ;c\\d \t"},
        ReadCase{"EqualsInValue", "[Settings]\nLastDate=a=b\n", "a=b"},
        ReadCase{"BlanksAroundName", "[Settings]\n  LastDate\t =x\n", "x"},
        ReadCase{"BlanksAroundSection", "  [ Settings ]  \nLastDate=x\n", "x"},
        ReadCase{"CrLfIsTheLineEnding", "[Settings]\r\nLastDate=x\r\n", "x"},
        ReadCase{"LoneCrIsContent", "[Settings]\nLastDate=a\rb\r\r\n", "a\rb\r"},
        ReadCase{"NoFinalLineEnding", "[Settings]\nLastDate=x", "x"},
        ReadCase{"EmptyValueIsNotTheDefault", "[Settings]\nLastDate=\nOther=y\n", ""},
        ReadCase{"OddBytes", "[Settings]\nLastDate=\xFF\x01\xE4\x7F\n", "\xFF\x01\xE4\x7F"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[Settings]\nLastDate=x\n", "x"},
        ReadCase{"FirstOfTwoWins", "[Settings]\nLastDate=1\nLastDate=2\n", "1"},
        ReadCase{"SectionTwice", "[Settings]\nA=1\n[Other]\nLastDate=no\n[settings]\nLastDate=2\n",
                 "2"},
        ReadCase{"OtherSectionOnly", "[Other]\nLastDate=x\n", "<default>"},
        ReadCase{"BeforeAnySection", "LastDate=x\n[Settings]\nA=1\n", "<default>"},
        ReadCase{"SectionNamePrefix", "[Settings2]\nLastDate=x\n", "<default>"},
        ReadCase{"ValueNamePrefix", "[Settings]\nLastDateX=x\nLastDat=y\n", "<default>"},
        ReadCase{"Comments", "[Settings]\n;LastDate=x\n  # LastDate=y\n", "<default>"},
        ReadCase{"NoEquals", "[Settings]\nLastDate\n", "<default>"},
        ReadCase{"EmptyFile", "", "<default>"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.pszName; });

// --- setting a value

struct WriteCase {
  const char* pszName;
  // The whole text is compared, so a changed byte anywhere in it fails the case, not just one in
  // the value.
  std::string strBefore;
  std::string strAfter;
};

void PrintTo(const WriteCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class IniSetTest : public testing::TestWithParam<WriteCase> {};

TEST_P(IniSetTest, ChangesOnlyTheOneValue) {
  // SetIniValue does not check its arguments; these are ones that CanHoldIniValue accepts.
  const std::string strAfter =
      SetIniValue(GetParam().strBefore, "Settings", "LastDate", "01. Jan 1900  00:00:01");
  EXPECT_EQ(strAfter, GetParam().strAfter);
  // Reading back proves that both functions settle on the same entry: with two "LastDate" lines, a
  // writer that changed the second would leave the reader with the old first one.
  EXPECT_EQ(FindIniValue(strAfter, "Settings", "LastDate"), "01. Jan 1900  00:00:01");
}

// New lines copy the first line ending found in the text, and LF serves when there is none, as in
// "EmptyFile". Replacing a value adds no ending, so "LastLineWithoutEnding" still ends without
// one, while an added line gets its own. In "AddedAfterTheSectionsLastValue" the entry goes right
// after "B=2", so the blank line and "; next" stay with the section they lead into. In
// "AddedAfterALoneCr" the old line is closed with CR LF to keep its CR, yet the new line ends in
// LF like the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniSetTest,
    testing::Values(
        WriteCase{"EmptyFile", "", "[Settings]\nLastDate=01. Jan 1900  00:00:01\n"},
        WriteCase{"MixedFileKeptByteForByte",
                  "; Zelbrun settings\r\n"
                  "[Other]\r\n"
                  "LastDate=not this one\r\n"
                  "\r\n"
                  "[settings]\r\n"
                  "# the log\r\n"
                  "SievraLogPath=C:\\Dokumente\\\xE4\xF6\xFC\x01 sievra.log  \r\n"
                  "lastDATE=27. Sep 2005  20:52:29\r\n"
                  "DatabasePath= spaced \"quoted\" \r\n"
                  "odd line \xFF\r\n"
                  "\r\n"
                  "[Tail]\nlf=only\n",
                  "; Zelbrun settings\r\n"
                  "[Other]\r\n"
                  "LastDate=not this one\r\n"
                  "\r\n"
                  "[settings]\r\n"
                  "# the log\r\n"
                  "SievraLogPath=C:\\Dokumente\\\xE4\xF6\xFC\x01 sievra.log  \r\n"
                  "lastDATE=01. Jan 1900  00:00:01\r\n"
                  "DatabasePath= spaced \"quoted\" \r\n"
                  "odd line \xFF\r\n"
                  "\r\n"
                  "[Tail]\nlf=only\n"},
        WriteCase{"EmptyOldValue", "[Settings]\nLastDate=\n",
                  "[Settings]\nLastDate=01. Jan 1900  00:00:01\n"},
        WriteCase{"OnlyTheFirstOfTwo", "[Settings]\nLastDate=1\nLastDate=2\n",
                  "[Settings]\nLastDate=01. Jan 1900  00:00:01\nLastDate=2\n"},
        WriteCase{"LastLineWithoutEnding", "[Settings]\r\nLastDate=old",
                  "[Settings]\r\nLastDate=01. Jan 1900  00:00:01"},
        WriteCase{"AddedAfterTheSectionsLastValue",
                  "[Settings]\r\nA=1\r\n; about B\r\nB=2\r\n\r\n; next\r\n[Next]\r\nC=3\r\n",
                  "[Settings]\r\nA=1\r\n; about B\r\nB=2\r\nLastDate=01. Jan 1900  00:00:01\r\n"
                  "\r\n; next\r\n[Next]\r\nC=3\r\n"},
        WriteCase{"AddedUnderABareHeader", "[Settings]\n[Next]\n",
                  "[Settings]\nLastDate=01. Jan 1900  00:00:01\n[Next]\n"},
        WriteCase{"AddedAfterAHeaderWithoutEnding", "[Settings]",
                  "[Settings]\nLastDate=01. Jan 1900  00:00:01\n"},
        WriteCase{"SectionAddedInCrLf", "[Other]\r\nA=1\r\n",
                  "[Other]\r\nA=1\r\n[Settings]\r\nLastDate=01. Jan 1900  00:00:01\r\n"},
        WriteCase{"SectionAddedAfterMissingEnding", "; c",
                  "; c\n[Settings]\nLastDate=01. Jan 1900  00:00:01\n"},
        // A lone CR that ends the file is part of the last value; the ending
        // added after it must keep it there.
        WriteCase{"SectionAddedAfterALoneCr", "[Other]\nA=keep\r",
                  "[Other]\nA=keep\r\r\n[Settings]\nLastDate=01. Jan 1900  00:00:01\n"},
        WriteCase{"AddedAfterALoneCr", "[Settings]\nA=keep\r",
                  "[Settings]\nA=keep\r\r\nLastDate=01. Jan 1900  00:00:01\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[Settings]\r\nLastDate=x\r\n",
                  "\xEF\xBB\xBF[Settings]\r\nLastDate=01. Jan 1900  00:00:01\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.pszName; });

// Each refused case breaks one rule and is otherwise valid, so a failure points to that rule. The
// first case shows that characters barred from names are fine in a value.
TEST(IniTextTest, CanHoldOnlyWhatTheFormCanKeep) {
  // The value is a std::string and its NUL case uses the s suffix; a plain literal would stop at
  // the NUL and become "a", which is accepted.
  const struct {
    const char* section;
    const char* entry;
    std::string value;
    bool ok;
  } cases[] = {
      {"Settings", "LastDate", "any bytes \xFF = ; # [ ]", true},
      {"Settings", "LastDate", "", true},
      {"", "LastDate", "x", false},
      {"Settings", "", "x", false},
      {"Set]tings", "LastDate", "x", false},
      {"Settings", "Last=Date", "x", false},
      {"Settings", "[LastDate", "x", false},
      {"Settings", ";LastDate", "x", false},
      {"Settings", " LastDate", "x", false},
      {"Settings", "LastDate", "a\nb", false},
      {"Settings", "LastDate", "a\rb", false},
      {"Settings", "LastDate", "a\0b"s, false},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a failure, so one run reports every wrong case.
    EXPECT_EQ(CanHoldIniValue(c.section, c.entry, c.value), c.ok)
        << "[" << c.section << "] " << c.entry;
  }
}

}  // namespace
