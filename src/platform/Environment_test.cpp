/*
 * Pins down which entry a lookup picks, what AppDataFolder falls back to and how a program name is
 * cut from argv[0]. Nearly all cases build their environment from a literal list, so they do not
 * depend on the machine. One test changes the real environment and removes its variable again
 * before checking. The two tables each run through one parameterized test body.
 */
#include "platform/Environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(EnvironmentTest, GetMatchesTheExactNameAndTakesTheFirstEntry) {
  // The decoys matter: "Home" comes before "HOME" to catch a caseless match, and the second "HOME"
  // catches a scan that lets later entries win.
  const CEnvironment environment(
      {"PATH=/bin", "Home=/upper", "HOME=/root", "HOME=/second", "NOEQUALS", "EMPTY=", "EQ=a=b"});
  EXPECT_EQ(environment.Get("HOME"), "/root");
  EXPECT_EQ(environment.Get("Home"), "/upper");
  EXPECT_EQ(environment.Get("home"), std::nullopt);
  EXPECT_EQ(environment.Get("EMPTY"), "");
  EXPECT_EQ(environment.Get("EQ"), "a=b");
  EXPECT_EQ(environment.Get("NOEQUALS"), std::nullopt);
  // A whole name must match; "PAT" is only the start of "PATH".
  EXPECT_EQ(environment.Get("PAT"), std::nullopt);
  // An empty name finds nothing here because no entry begins with "=", and "NOEQUALS" is skipped
  // rather than read as a variable without a name.
  EXPECT_EQ(environment.Get(""), std::nullopt);
}

TEST(EnvironmentTest, GetNoCaseTakesTheFirstNameThatMatchesInAnyCase) {
  const CEnvironment environment({"X=1", "appDATA=first", "APPDATA=second"});
  EXPECT_EQ(environment.GetNoCase("AppData"), "first");
  EXPECT_EQ(environment.GetNoCase("APPDATA"), "first");
  EXPECT_EQ(environment.GetNoCase("x"), "1");
  // One letter short and, below, one character long: ignoring case must not loosen the length.
  EXPECT_EQ(environment.GetNoCase("AppDat"), std::nullopt);
  EXPECT_EQ(environment.GetNoCase("AppData_"), std::nullopt);
}

TEST(EnvironmentTest, FromProcessSeesTheProcessEnvironment) {
  // The last argument overwrites a value left from outside. ASSERT ends the test here, since the
  // later checks mean nothing without the variable.
  ASSERT_EQ(::setenv("ZELBRUN_ENVIRONMENT_TEST", "a value=with equals", 1), 0);
  // Must be taken before the variable is removed, or there is nothing for the snapshot to keep.
  const CEnvironment environment = CEnvironment::FromProcess();
  ::unsetenv("ZELBRUN_ENVIRONMENT_TEST");
  EXPECT_EQ(environment.Get("ZELBRUN_ENVIRONMENT_TEST"), "a value=with equals");
  // A snapshot: the later unsetenv does not reach it, and a fresh one misses it.
  EXPECT_EQ(CEnvironment::FromProcess().Get("ZELBRUN_ENVIRONMENT_TEST"), std::nullopt);
}

struct AppDataCase {
  const char* pszName;
  std::vector<std::string> vecEntries;
  std::string strExpected;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// AppDataCase.
void PrintTo(const AppDataCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class AppDataFolderTest : public testing::TestWithParam<AppDataCase> {};

TEST_P(AppDataFolderTest, GivesTheVariableOrTheDataHome) {
  EXPECT_EQ(CEnvironment(GetParam().vecEntries).AppDataFolder(), GetParam().strExpected);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDataFolderTest,
    testing::Values(
        AppDataCase{"MixedCase",
                    {"HOME=/h", "AppData=C:\\Users\\u\\AppData\\Roaming"},
                    "C:\\Users\\u\\AppData\\Roaming"},
        AppDataCase{"UpperCase", {"APPDATA=/data/"}, "/data/"},
        AppDataCase{"LowerCase", {"appdata=/data\\"}, "/data\\"},
        // Set but empty stays empty: the data home does not stand in.
        AppDataCase{"SetButEmpty", {"HOME=/h", "XDG_DATA_HOME=/x", "AppData="}, ""},
        AppDataCase{"AbsentUsesXdgDataHome", {"HOME=/h", "XDG_DATA_HOME=/x/data"}, "/x/data"},
        AppDataCase{"AbsentUsesHome", {"HOME=/home/u"}, "/home/u/.local/share"},
        AppDataCase{
            "EmptyXdgDataHomeUsesHome", {"XDG_DATA_HOME=", "HOME=/home/u"}, "/home/u/.local/share"},
        AppDataCase{"RelativeXdgDataHomeUsesHome",
                    {"XDG_DATA_HOME=rel/data", "HOME=/home/u"},
                    "/home/u/.local/share"},
        // The XDG variable's name is exact, unlike AppData's.
        AppDataCase{"XdgNameIsExact", {"xdg_data_home=/x", "HOME=/home/u"}, "/home/u/.local/share"},
        AppDataCase{"NothingAtAll", {}, ""}, AppDataCase{"EmptyHome", {"HOME="}, ""}),
    [](const testing::TestParamInfo<AppDataCase>& info) { return info.param.pszName; });

struct ProfileNameCase {
  const char* pszArgv0;
  const char* pszExpected;
};

void PrintTo(const ProfileNameCase& c, std::ostream* pOut) { *pOut << '"' << c.pszArgv0 << '"'; }

class ProfileNameTest : public testing::TestWithParam<ProfileNameCase> {};

TEST_P(ProfileNameTest, IsTheFileNameWithoutFolderAndExtension) {
  // One side is a std::string, so this compares the texts and not two pointers.
  EXPECT_EQ(ProfileNameFromExecutable(GetParam().pszArgv0), GetParam().pszExpected);
}

// With no name function given, GoogleTest numbers these cases, and PrintTo shows which argv[0]
// failed.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileNameTest,
                         testing::Values(ProfileNameCase{"/usr/bin/zelbrun", "zelbrun"},
                                         ProfileNameCase{"C:\\x\\Zelbrun.exe", "Zelbrun"},
                                         ProfileNameCase{"zelbrun", "zelbrun"},
                                         ProfileNameCase{"./build/zelbrun", "zelbrun"},
                                         ProfileNameCase{"/opt/a.b/zelbrun", "zelbrun"},
                                         ProfileNameCase{"C:/x\\y/Zel.brun.exe", "Zel.brun"},
                                         ProfileNameCase{"/home/u/.zelbrun", ".zelbrun"},
                                         ProfileNameCase{"/usr/bin/", ""},
                                         ProfileNameCase{"", ""}));

}  // namespace
