/*
 * Compares the locale reading with texts known in advance, for the C locale, two German ones and a
 * name that cannot be loaded. The German checks run only where those locales are installed; the
 * others need no installed language.
 */
#include "platform/LocaleInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocaleInfoTest, CLocaleHasEnglishMonthsAndMonthFirstDates) {
  STimeLocaleTexts texts;
  ASSERT_TRUE(ReadTimeLocale("C", texts));
  EXPECT_EQ(texts.dateFormat, "%m/%d/%y");
  EXPECT_EQ(texts.abbreviatedMonths[0], "Jan");
  EXPECT_EQ(texts.fullMonths[8], "September");
  EXPECT_EQ(texts.abbreviatedMonths[11], "Dec");
  EXPECT_EQ(texts.fullMonths[11], "December");
}

TEST(LocaleInfoTest, GermanTextsComeInTheLocalesCodeSet) {
  STimeLocaleTexts utf8;
  STimeLocaleTexts latin1;
  if (!ReadTimeLocale("de_DE.UTF-8", utf8) || !ReadTimeLocale("de_DE.ISO-8859-1", latin1)) {
    GTEST_SKIP() << "de_DE locales not installed";
  }
  EXPECT_EQ(utf8.dateFormat, "%d.%m.%Y");
  // The same month in two encodings shows that the texts are not converted: the umlaut is the two
  // bytes C3 A4 in UTF-8 and the single byte E4 in ISO-8859-1.
  EXPECT_EQ(utf8.fullMonths[2], "M\xC3\xA4rz");
  EXPECT_EQ(latin1.fullMonths[2], "M\xE4rz");
  EXPECT_EQ(utf8.fullMonths[9], "Oktober");
  EXPECT_EQ(utf8.abbreviatedMonths[9], "Okt");
}

TEST(LocaleInfoTest, MissingLocaleLeavesTheOutputAlone) {
  STimeLocaleTexts texts;
  texts.dateFormat = "unchanged";
  EXPECT_FALSE(ReadTimeLocale("xx_YY.NOSUCHSET", texts));
  EXPECT_EQ(texts.dateFormat, "unchanged");
  // Month names start out empty, so an empty one here shows that nothing was written.
  EXPECT_EQ(texts.fullMonths[0], "");
  EXPECT_EQ(ReadCodeSetName("xx_YY.NOSUCHSET"), std::nullopt);
}

TEST(LocaleInfoTest, CodeSetNamesAsTheCLibraryGivesThem) {
  EXPECT_EQ(ReadCodeSetName("C"), "ANSI_X3.4-1968");
  EXPECT_EQ(ReadCodeSetName("POSIX"), "ANSI_X3.4-1968");
  if (const std::optional<std::string> strLatin1 = ReadCodeSetName("de_DE.ISO-8859-1")) {
    EXPECT_EQ(*strLatin1, "ISO-8859-1");
  }
}

}  // namespace
