/*
 * Checks the path split with a table of paths and code pages, and the default extension with files
 * in a temporary folder, since that rule depends on what exists on disk.
 */
#include "app/LogfileChoice.h"
#include "platform/FileTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

struct SCase {
  const char* pszLogPath;
  CCodePage::Kind kind;
  const char* pszFolder;
  const char* pszFileName;
};

TEST(LogfileChoice, FolderIsThePathUpToItsLastSeparator) {
  using K = CCodePage::Kind;
  // The last two rows hold the same bytes. As Shift_JIS the last separator is the one after "d";
  // as single bytes 0x5C is itself the last backslash, which leaves 0x95 in the folder and ".log"
  // as the name.
  const SCase cases[] = {
      {"C:\\Users\\me\\AppData\\SpamPal\\plugins\\sievra\\sievra.log", K::SingleByte,
       "C:/Users/me/AppData/SpamPal/plugins/sievra", "sievra.log"},
      {"C:\\sievra.log", K::SingleByte, "C:", "sievra.log"},
      {"/home/me/.local/share\\SpamPal\\plugins\\sievra\\sievra.log", K::Utf8,
       "/home/me/.local/share/SpamPal/plugins/sievra", "sievra.log"},
      {"/var/log/sievra/today.log", K::Utf8, "/var/log/sievra", "today.log"},
      // A "/" after the last "\" ends the folder there.
      {"C:\\logs/sievra.log", K::SingleByte, "C:/logs", "sievra.log"},
      {"/sievra.log", K::Utf8, "/", "sievra.log"},
      {"\\sievra.log", K::Utf8, "/", "sievra.log"},
      {"sievra.log", K::Utf8, "", "sievra.log"},
      {"", K::Utf8, "", ""},
      {"/var/log/", K::Utf8, "/var/log", ""},
      // Shift_JIS: 0x95 0x5C is one character; its trail byte is no backslash.
      {"C:\\d\\\x95\x5C.log", K::ShiftJis, "C:/d", "\x95\x5C.log"},
      {"C:\\d\\\x95\x5C.log", K::SingleByte, "C:/d/\x95", ".log"},
  };
  for (const SCase& c : cases) {
    const SLogfileDialogSetup setup = LogfileDialogSetup(c.pszLogPath, CCodePage(c.kind));
    EXPECT_EQ(setup.strFolder, c.pszFolder) << c.pszLogPath;
    EXPECT_EQ(setup.strFileName, c.pszFileName) << c.pszLogPath;
  }
}

TEST(LogfileChoice, DefaultExtensionOnlyForNewNamesWithoutOne) {
  namespace fs = std::filesystem;
  const zelbrun_test::CTempFolder temp;
  const fs::path& dir = temp.Path();
  // With an empty dir the names below would be relative to the working directory, so the test
  // stops here.
  ASSERT_FALSE(dir.empty());
  // The temporary stream closes at the end of the statement, so the file exists before the checks.
  std::ofstream(dir / "noext") << "x";

  EXPECT_EQ(WithDefaultExtension((dir / "today").string()), (dir / "today.log").string());
  EXPECT_EQ(WithDefaultExtension((dir / "noext").string()), (dir / "noext").string());
  EXPECT_EQ(WithDefaultExtension((dir / "today.txt").string()), (dir / "today.txt").string());
  EXPECT_EQ(WithDefaultExtension((dir / "today.log").string()), (dir / "today.log").string());
  EXPECT_EQ(WithDefaultExtension(""), "");
}

}  // namespace
