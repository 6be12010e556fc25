/*
 * Pins the exact wording of the message and the hint, and the quoting of shell words. The hint
 * cases call FirstRunHint directly with a fixed script folder, so the only thing that they take
 * from the disk is whether the database file exists.
 */
#include "app/FirstRunHint.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/FileTestSupport.h"

namespace {

TEST(FirstRunHintTest, MessageKeepsItsTextWithTheSystemsSeparators) {
  EXPECT_EQ(DatabaseOpenMessage("/home/me/.local/share\\SpamPal\\plugins\\sievra\\statistics.mdb"),
            "Cannot open statistics database "
            "'/home/me/.local/share/SpamPal/plugins/sievra/statistics.mdb'.\nProgram will abort");
  // Only the password gives way to ***; user, host and database name stay readable.
  EXPECT_EQ(DatabaseOpenMessage("postgresql://zelbrun:secret@db/spamstats"),
            "Cannot open statistics database 'postgresql://zelbrun:***@db/spamstats'.\n"
            "Program will abort");
}

TEST(FirstRunHintTest, SaysWhatToCreate) {
  zelbrun_test::CTempFolder folder;
  const std::string strExisting = (folder.Path() / "statistics.mdb").string();
  // An empty file is enough, because its existence alone silences the hint.
  std::ofstream(strExisting) << "";
  // This file is never created, and the blank in its name makes the expected command carry quotes.
  const std::string strMissing = (folder.Path() / "my stats.mdb").string();
  struct SCase {
    bool bSettings;
    std::string strDatabase;
    std::string strHint;
  };
  // In the first row the database path does not show up in the hint: without a settings file the
  // text uses placeholders instead.
  const std::vector<SCase> vecCases = {
      {false, "/root/.local/share\\SpamPal\\plugins\\sievra\\statistics.mdb",
       "no settings file: create /root/.config/Zelbrun/zelbrun.conf with the lines [Settings], "
       "SievraLogPath=<the log> and DatabasePath=<the database>, and the database with: sqlite3 "
       "<the database> < /usr/share/zelbrun/hitbook.sql (man zelbrun)"},
      {true, strMissing,
       "create the database with: sqlite3 '" + strMissing +
           "' < /usr/share/zelbrun/hitbook.sql (man zelbrun)"},
      {true, strExisting, ""},  // it exists: the engine's reason says what is wrong
      {true, "postgresql://db/spamstats", ""},
      {true, "", ""},
  };
  for (const SCase& c : vecCases) {
    EXPECT_EQ(FirstRunHint("/root/.config/Zelbrun/zelbrun.conf", c.bSettings, c.strDatabase,
                           "/usr/share/zelbrun"),
              c.strHint)
        << c.strDatabase;
  }
}

TEST(FirstRunHintTest, ShellWordQuotesWhatTheShellWouldSplit) {
  EXPECT_EQ(ShellWord("/usr/share/zelbrun/hitbook.sql"), "/usr/share/zelbrun/hitbook.sql");
  EXPECT_EQ(ShellWord("/home/me/my stats.mdb"), "'/home/me/my stats.mdb'");
  // The dollar sign needs quotes as well, or the shell would put in the value of HOME.
  EXPECT_EQ(ShellWord("it's$HOME"), "'it'\\''s$HOME'");
  EXPECT_EQ(ShellWord(""), "''");
}

}  // namespace
