/*
 * Checks the choice of the unattended run against a table of argument lists, which Decide turns
 * into vectors as main gets them, and then against vectors too short to hold a first argument.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SCase {
  std::vector<std::string> args;  // without argv[0]
  bool bUnattended;
};

// The pointers borrow the text of args, which outlives the call. The closing nullptr is not
// counted in argc: one argument gives three entries and argc 2.
bool Decide(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"/usr/bin/zelbrun"};
  for (const std::string& str : args) argv.push_back(str.c_str());
  argv.push_back(nullptr);
  return IsUnattendedRun(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(CommandLine, FirstArgumentExactlySlashStartIsUnattended) {
  // The shell has already removed quotes: zelbrun "/start" arrives as /start.
  const SCase cases[] = {
      {{"/start"}, true},
      {{"/start", "x", "/Start"}, true},
      {{"/start", ""}, true},
      {{}, false},
      {{""}, false},
      {{"/Start"}, false},
      {{"/START"}, false},
      {{"start"}, false},
      {{"-start"}, false},
      {{"\\start"}, false},
      {{"/start "}, false},
      {{" /start"}, false},
      {{"/startx"}, false},
      {{"\"/start\""}, false},
      {{"x", "/start"}, false},
      {{"", "/start"}, false},
  };
  for (const SCase& c : cases) {
    std::string strShown;
    // The brackets make blanks and empty arguments visible in a failure: "/start " shows as
    // [/start ].
    for (const std::string& str : c.args) strShown += "[" + str + "]";
    EXPECT_EQ(Decide(c.args), c.bUnattended) << strShown;
  }
}

TEST(CommandLine, NoArgumentVectorAtAll) {
  EXPECT_FALSE(IsUnattendedRun(0, nullptr));
  const char* argv[] = {"zelbrun", nullptr};
  EXPECT_FALSE(IsUnattendedRun(1, argv));
}

}  // namespace
