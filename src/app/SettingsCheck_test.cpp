/*
 * Compares the warnings for short settings texts with the full expected messages, then writes a
 * real file to check the output on a stream. The table needs no file: the path in it only appears
 * in the messages.
 */
#include "app/SettingsCheck.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"

namespace {

struct SCheckCase {
  const char* pszName;
  std::string strText;
  std::vector<std::string> vecWarnings;
};

TEST(SettingsCheckTest, WarnsOfWhatIsTakenAsWrittenButHardlyMeant) {
  const std::string f = "/h/.config/Zelbrun/zelbrun.conf";
  const std::string strNoSection =
      f + ": no [Settings] line, so none of its values is read (the defaults are used)";
  const std::vector<SCheckCase> vecCases = {
      {"clean", "[Settings]\nSievraLogPath=/h/sievra.log\nDatabasePath=/h/s.mdb\n", {}},
      {"clean, CR LF, other case, BOM, comment",
       "\xEF\xBB\xBF; mine\r\n [settings] \r\nsievralogpath=/h/s.log\r\n",
       {}},
      {"no section line", "SievraLogPath=/h/sievra.log\nDatabasePath=/h/s.mdb\n", {strNoSection}},
      {"another section only", "[Setting]\nDatabasePath=/h/s.mdb\n", {strNoSection}},
      {"empty file", "", {strNoSection}},
      {"trailing blank",
       "[Settings]\nDatabasePath=/h/s.mdb \n",
       {f + " line 2: the value of DatabasePath ends with a blank, which is taken as part of it"}},
      {"leading tab, blank around the name",
       "[Settings]\n\nSievraLogPath =\t/h/s.log\n",
       {f + " line 3: the value of SievraLogPath begins with a blank, which is taken as part of "
            "it"}},
      {"tilde in both paths",
       "[Settings]\nSievraLogPath=~/sievra.log\nDatabasePath=~me/s.mdb\nLastDate=~x\n",
       {f + " line 2: SievraLogPath starts with \"~\", which is no home folder here: write the "
            "whole path (/home/...)",
        f + " line 3: DatabasePath starts with \"~\", which is no home folder here: write the "
            "whole path (/home/...)"}},
      {"values outside [Settings] are not looked at",
       "[Other]\nDatabasePath=~/x \n[Settings]\nDatabasePath=/h/s.mdb\n",
       {}},
      {"a comment may hold anything", "[Settings]\n# DatabasePath=~/x \n", {}},
      {"empty value, lone CR kept", "[Settings]\nDatabasePath=\nSievraLogPath=/h/x\r\r\n", {}},
  };
  for (const SCheckCase& c : vecCases) {
    // The case name tells which row failed.
    EXPECT_EQ(SettingsWarnings(c.strText, f), c.vecWarnings) << c.pszName;
  }
}

TEST(SettingsCheckTest, WritesWarningLinesOnlyForAFileThatCanBeRead) {
  zelbrun_test::CTempFolder folder;
  const std::string strPath = (folder.Path() / "zelbrun.conf").string();
  std::ostringstream err;
  const CSettingsStore settings(strPath);
  WriteSettingsWarnings(settings, "zelbrun", err);  // missing: the defaults, no warning
  EXPECT_EQ(err.str(), "");
  // The store was built before this file existed, so the second call has to see the file as it is
  // now.
  zelbrun_test::WriteBytes(strPath, "DatabasePath=/x\n");
  WriteSettingsWarnings(settings, "zelbrun", err);
  // err was still empty after the first call, so this is the second call's whole output.
  EXPECT_EQ(err.str(), "zelbrun: warning: " + strPath +
                           ": no [Settings] line, so none of its values is read (the defaults "
                           "are used)\n");
}

}  // namespace
