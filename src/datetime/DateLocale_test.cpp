/*
 * Checks month lookup and numeric date order for the built-in English names, for German in two
 * code sets, and for a locale name that does not exist. Each table row pairs a word with the month
 * number expected, where 0 means the word is no month. Tests that need an installed locale go
 * through one loader, so a machine lacking it fails with a hint.
 */
#include "datetime/DateLocale.h"

#include <gtest/gtest.h>

namespace {

// The German and English locales come from scripts/install-deps.sh --test;
// a machine without them must fail here, not skip.
CDateLocale LoadedLocale(const char* pszName) {
  CDateLocale locale(pszName);
  // EXPECT does not stop the test, so the locale is returned even when it did not load and the
  // caller's own checks still run.
  EXPECT_TRUE(locale.IsLoaded()) << "locale " << pszName
                                 << " is missing: run scripts/install-deps.sh --test";
  return locale;
}

struct MonthCase {
  const char* pszWord;
  int nMonth;
};

TEST(DateLocaleTest, EnglishNamesInAnyCaseUnderTheCLocale) {
  const CDateLocale locale;
  // A name matches only as the abbreviation or in full, so "Janu" gives 0; "Sept" is the one extra
  // form. "am" and "Mon" are date words to the parser but must not pass as months.
  const MonthCase cases[] = {
      {"Jan", 1},  {"feb", 2},       {"MAR", 3},        {"Apr", 4},      {"May", 5},
      {"jun", 6},  {"Jul", 7},       {"aUg", 8},        {"Sep", 9},      {"Oct", 10},
      {"Nov", 11}, {"Dec", 12},      {"January", 1},    {"FEBRUARY", 2}, {"march", 3},
      {"June", 6}, {"July", 7},      {"September", 9},  {"Sept", 9},     {"december", 12},
      {"Okt", 0},  {"Ja", 0},        {"Janu", 0},       {"Septe", 0},    {"Mayy", 0},
      {"", 0},     {"Decembers", 0}, {"M\xC3\xA4r", 0}, {"am", 0},       {"Mon", 0},
  };
  for (const MonthCase& c : cases) {
    EXPECT_EQ(locale.FindMonth(c.pszWord), c.nMonth) << c.pszWord;
  }
  // English lookup works although nothing was loaded, so IsLoaded says nothing about whether
  // FindMonth is usable.
  EXPECT_FALSE(locale.IsLoaded());
  EXPECT_EQ(locale.GetOrder(), CDateLocale::Order::MonthDayYear);
}

TEST(DateLocaleTest, GermanNamesInTheLocalesOwnCodeSet) {
  const CDateLocale utf8 = LoadedLocale("de_DE.UTF-8");
  const CDateLocale latin1 = LoadedLocale("de_DE.ISO-8859-1");
  struct Case {
    const char* pszWord;
    int nUtf8;
    int nLatin1;
  };
  // The a-umlaut is the bytes C3 A4 in UTF-8 and E4 in ISO-8859-1, so each spelling matches in one
  // locale and gives 0 in the other. English names such as "March" hold in both.
  const Case cases[] = {
      {"Okt", 10, 10},      {"okt", 10, 10},   {"Oktober", 10, 10},  {"Dez", 12, 12},
      {"DEZEMBER", 12, 12}, {"Mai", 5, 5},     {"M\xC3\xA4r", 3, 0}, {"m\xC3\xA4rz", 3, 0},
      {"M\xE4r", 0, 3},     {"M\xE4rz", 0, 3}, {"Oct", 10, 10},      {"March", 3, 3},
      {"Januar", 1, 1},     {"Okto", 0, 0},    {"Mrz", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8.FindMonth(c.pszWord), c.nUtf8) << c.pszWord;
    EXPECT_EQ(latin1.FindMonth(c.pszWord), c.nLatin1) << c.pszWord;
  }
}

TEST(DateLocaleTest, NumericOrderComesFromTheDateFormat) {
  EXPECT_EQ(LoadedLocale("de_DE.UTF-8").GetOrder(), CDateLocale::Order::DayMonthYear);
  EXPECT_EQ(LoadedLocale("de_DE.ISO-8859-1").GetOrder(), CDateLocale::Order::DayMonthYear);
  EXPECT_EQ(LoadedLocale("en_US.UTF-8").GetOrder(), CDateLocale::Order::MonthDayYear);
  EXPECT_EQ(LoadedLocale("C").GetOrder(), CDateLocale::Order::MonthDayYear);
}

TEST(DateLocaleTest, MissingLocaleKeepsEnglishAndMonthDayYear) {
  const CDateLocale locale("xx_NOWHERE.bogus");
  EXPECT_FALSE(locale.IsLoaded());
  EXPECT_EQ(locale.FindMonth("Oct"), 10);
  EXPECT_EQ(locale.FindMonth("Okt"), 0);
  EXPECT_EQ(locale.GetOrder(), CDateLocale::Order::MonthDayYear);
}

TEST(DateLocaleTest, UserLocaleIsBuiltOnce) {
  const CDateLocale& first = CDateLocale::User();
  // Comparing addresses proves that both calls return the same object, not just equal ones.
  EXPECT_EQ(&first, &CDateLocale::User());
  // English names hold under whatever locale the environment names.
  EXPECT_EQ(first.FindMonth("Sep"), 9);
}

}  // namespace
