/*
 * Checks both functions of Usage.h without starting a program: a table of command lines goes
 * through AnswerInfoRequest with a string stream as output, and UsageText is searched for the
 * parts a user needs. Each table row gives the arguments, the expected result and the start of the
 * expected output.
 */
#include "app/Usage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

struct SArgsCase {
  std::vector<const char*> vecArgs;
  std::optional<int> nExpected;
  const char* pszStartsWith;  // of what is written; nullptr: nothing
};

TEST(UsageTest, OnlyTheSoleArgumentHelpOrVersionIsAnswered) {
  const std::vector<SArgsCase> vecCases = {
      {{"zelbrun", "--help"}, 0, "Usage: zelbrun "},
      {{"zelbrun", "--version"}, 0, "zelbrun (Zelbrun) "},
      {{"zelbrun"}, std::nullopt, nullptr},
      {{"zelbrun", "/start"}, std::nullopt, nullptr},
      {{"zelbrun", "--help", "x"}, std::nullopt, nullptr},
      {{"zelbrun", "/start", "--help"}, std::nullopt, nullptr},
      {{"zelbrun", "--HELP"}, std::nullopt, nullptr},
      {{"zelbrun", "-h"}, std::nullopt, nullptr},
      {{"zelbrun", "--version="}, std::nullopt, nullptr},
      {{}, std::nullopt, nullptr},
  };
  for (const SArgsCase& c : vecCases) {
    // argv ends with a null pointer that argc does not count, so the copy gets one while argc
    // comes from the original vector. For the empty row this gives argc 0 and argv[0] null.
    std::vector<const char*> vecArgv = c.vecArgs;
    vecArgv.push_back(nullptr);
    std::ostringstream out;
    const std::optional<int> nExit =
        AnswerInfoRequest(static_cast<int>(c.vecArgs.size()), vecArgv.data(), "zelbrun",
                          "/home/me/.config/Zelbrun/zelbrun.conf", out);
    const std::string strTrace = c.vecArgs.size() > 1 ? c.vecArgs[1] : "(none)";
    EXPECT_EQ(nExit, c.nExpected) << strTrace;
    if (c.pszStartsWith) {
      EXPECT_TRUE(out.str().starts_with(c.pszStartsWith)) << out.str();
    } else {
      EXPECT_EQ(out.str(), "") << strTrace;
    }
  }
}

TEST(UsageTest, UsageNamesTheFormsTheSettingsFileEveryExitCodeAndTheManual) {
  const std::string strText = UsageText("zelbrun", "/home/me/.config/Zelbrun/zelbrun.conf");
  // The blanks around the exit codes belong to the search: "    1  " matches only the aligned code
  // column, while a bare "1" would already be found in 124.
  for (const char* pszPart :
       {"zelbrun /start", "/home/me/.config/Zelbrun/zelbrun.conf", "SievraLogPath=",
        "DatabasePath=", "  124  ", "    0  ", "  255  ", "    3  ", "    1  ", "    2  ",
        "man zelbrun"}) {
    EXPECT_NE(strText.find(pszPart), std::string::npos) << pszPart;
  }
  // A copy under another name reads other settings and says so.
  EXPECT_NE(UsageText("other", "/x/other.conf").find("other /start"), std::string::npos);
}

}  // namespace
