/*
 * Tests the display decision, the candidate list and the message with made-up environments and
 * paths, so that the desktop on which the tests run has no say in the results. Probe turns the two
 * lists of a case into the arguments of MayHaveDisplay. The test of the default Wayland socket
 * works on a real temporary folder, where a plain file stands in for the socket.
 */
#include "app/DialogProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"

namespace {

struct SCase {
  const char* pszName;
  std::vector<std::string> vecEnvironment;
  std::vector<std::string> vecArgs;  // after argv[0]
  bool bMayHaveDisplay;
};

// The program name is put in front because the search for "--display" starts at argv[1]. The
// closing nullptr is left out of argc.
bool Probe(const std::vector<std::string>& vecEnvironment,
           const std::vector<std::string>& vecArgs) {
  std::vector<const char*> argv{"/usr/bin/zelbrun"};
  for (const std::string& str : vecArgs) argv.push_back(str.c_str());
  argv.push_back(nullptr);
  return MayHaveDisplay(CEnvironment(vecEnvironment), static_cast<int>(argv.size() - 1),
                        argv.data());
}

}  // namespace

// Each row that expects true opens a single way to a display, so no other check can hide a broken
// one. "/start" may stand in a row of either outcome, as it plays no part in this decision.
TEST(DialogProgram, DisplayIsRuledOutOnlyWhenEveryWayIsClosed) {
  const SCase cases[] = {
      {"nothing set", {"HOME=/home/u", "PATH=/usr/bin"}, {"/start"}, false},
      {"X display", {"DISPLAY=:0"}, {"/start"}, true},
      {"empty DISPLAY", {"DISPLAY=", "WAYLAND_DISPLAY="}, {"/start"}, false},
      {"Wayland display", {"WAYLAND_DISPLAY=wayland-1"}, {}, true},
      {"Wayland socket handed over", {"WAYLAND_SOCKET=5"}, {"/start"}, true},
      {"backend chosen", {"GDK_BACKEND=x11"}, {"/start"}, true},
      {"Broadway", {"BROADWAY_DISPLAY=:5"}, {"/start"}, true},
      {"display on the command line", {}, {"/start", "--display=:1"}, true},
      {"display option, separate value", {}, {"--display", ":1"}, true},
      {"lower-case name is another variable", {"display=:0"}, {"/start"}, false},
      {"runtime folder without socket", {"XDG_RUNTIME_DIR=/nonexistent-zelbrun"}, {}, false},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.bMayHaveDisplay, Probe(c.vecEnvironment, c.vecArgs)) << c.pszName;
  }
}

TEST(DialogProgram, DefaultWaylandSocketCountsAsADisplay) {
  zelbrun_test::CTempFolder runtimeDir;
  const std::string strRuntime = "XDG_RUNTIME_DIR=" + runtimeDir.Path().string();
  EXPECT_FALSE(Probe({strRuntime}, {"/start"}));
  // Only the existence of the name is checked, so an empty file will do. The same folder gave
  // false just before, which shows that the file makes the difference.
  zelbrun_test::WriteBytes(runtimeDir.Path() / "wayland-0", "");
  EXPECT_TRUE(Probe({strRuntime}, {"/start"}));
}

// Only the folder of the running program matters, not its name: zelbrun-copy still leads to
// zelbrun-gui. An empty program path drops the first two candidates, and an empty libexec folder
// drops the last.
TEST(DialogProgram, CandidatesBesideTheProgramThenLibexec) {
  EXPECT_EQ(
      (std::vector<std::string>{"/work/build/src/app/zelbrun-gui",
                                "/work/build/src/libexec/zelbrun-gui", "/usr/libexec/zelbrun-gui"}),
      DialogProgramCandidates("/work/build/src/app/zelbrun", "/usr/libexec"));
  EXPECT_EQ((std::vector<std::string>{"/opt/z/bin/zelbrun-gui", "/opt/z/libexec/zelbrun-gui"}),
            DialogProgramCandidates("/opt/z/bin/zelbrun-copy", ""));
  EXPECT_EQ((std::vector<std::string>{"/usr/libexec/zelbrun-gui"}),
            DialogProgramCandidates("", "/usr/libexec"));
}

TEST(DialogProgram, NeedsDisplayMessageNamesTheProgramAndTheUnattendedForm) {
  EXPECT_EQ(
      "zelbrun-test: this program needs a display (set DISPLAY or WAYLAND_DISPLAY); without one, "
      "run it as \"zelbrun-test /start\" for the unattended import.",
      NeedsDisplayMessage("zelbrun-test"));
}
