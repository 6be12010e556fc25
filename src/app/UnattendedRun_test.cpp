#include "app/UnattendedRun.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/tests/AppTestSupport.h"
#include "platform/CodePage.h"

namespace {

using zelbrun_test::CRecordingUi;
using zelbrun_test::CRunFolder;
using zelbrun_test::LogEntry;
using zelbrun_test::SAbortedForTest;

class UnattendedRunTest : public ::testing::Test {
 protected:
  int Run() {
    CSettingsStore settings(m_folder.Path("zelbrun.conf").string());
    CImportState state(m_ui, CCodePage(CCodePage::Kind::Utf8));
    return RunWithoutDisplay(state, settings, m_folder.Environment(), "zelbrun", m_err);
  }

  CRunFolder m_folder;
  CRecordingUi m_ui;
  std::ostringstream m_err;
};

TEST_F(UnattendedRunTest, ImportsTheConfiguredLogAndSavesTheMark) {
  m_folder.CreateDatabase();
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra") +
                                   LogEntry("27 Sep  105 20:52:30", "Lottery") +
                                   LogEntry("26 Sep  105 10:00:00", "Passed over") +
                                   LogEntry("28 Sep  105 08:00:00", "Viagra"));
  // Backslashes in the settings count as folder separators.
  std::string strLog = m_folder.Path("sievra.log").string();
  strLog.replace(strLog.rfind('/'), 1, "\\");
  m_folder.WriteSettings(strLog, m_folder.Path("statistics.mdb").string(),
                         "27. Sep 2005  20:00:00");

  EXPECT_EQ(Run(), kExitUnattendedDone);
  EXPECT_EQ(m_err.str(), "");
  const std::map<std::string, std::string> mapExpected{{"Viagra", "2|28. Sep 2005 08:00:00 "},
                                                       {"Lottery", "1|27. Sep 2005 20:52:30 "}};
  EXPECT_EQ(m_folder.Hits(), mapExpected);
  EXPECT_EQ(m_folder.StoredLastDate(), "28. Sep 2005  08:00:01");
  EXPECT_EQ(m_ui.m_nBegun, m_ui.m_nEnded);
}

TEST_F(UnattendedRunTest, MissingLogCountsNothingAndStillEndsNormally) {
  m_folder.CreateDatabase();
  m_folder.WriteSettings(m_folder.Path("missing.log").string(),
                         m_folder.Path("statistics.mdb").string());
  EXPECT_EQ(Run(), kExitUnattendedDone);
  EXPECT_TRUE(m_folder.Hits().empty());
  EXPECT_EQ(m_folder.StoredLastDate(), "01. Jan 1900  00:00:01");
}

TEST_F(UnattendedRunTest, DatabaseThatCannotBeOpenedAbortsWithoutSavingTheMark) {
  m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra"));
  const std::string strDatabase = m_folder.Path("nowhere.mdb").string();
  m_folder.WriteSettings(m_folder.Path("sievra.log").string(), strDatabase);

  EXPECT_THROW(Run(), SAbortedForTest);
  ASSERT_EQ(m_ui.m_vecAborts.size(), 1u);
  EXPECT_EQ(m_ui.m_vecAborts[0],
            "Cannot open statistics database '" + strDatabase + "'.\nProgram will abort");
  EXPECT_EQ(m_folder.StoredLastDate(), "<none>");
  EXPECT_FALSE(std::filesystem::exists(strDatabase));
}

TEST_F(UnattendedRunTest, ReadErrorIsReportedWithExitCodeOneAfterTheMarkIsSaved) {
  // Reading /proc/self/mem from its start fails with EIO.
  m_folder.CreateDatabase();
  m_folder.WriteSettings("/proc/self/mem", m_folder.Path("statistics.mdb").string(),
                         "27. Sep 2005  20:00:00");
  EXPECT_EQ(Run(), kExitReadError);
  EXPECT_EQ(m_err.str(), "zelbrun: An unknown error occurred while accessing /proc/self/mem.\n");
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:00:01");
}

TEST(UnattendedRunMessages, ReadErrorNamesThePath) {
  EXPECT_EQ(ReadErrorMessage("/var/log/sievra.log"),
            "An unknown error occurred while accessing /var/log/sievra.log.");
}

TEST(UnattendedRunMessages, ConsoleUiWritesTheMessageAndEndsWith255) {
  EXPECT_EXIT(
      {
        CConsoleImportUi ui("zelbrun", std::cerr);
        ui.AbortOnDatabaseFailure("Cannot open statistics database 'x'.\nProgram will abort");
      },
      ::testing::ExitedWithCode(255),
      "^zelbrun: Cannot open statistics database 'x'.\nProgram will abort\n$");
}

}  // namespace
