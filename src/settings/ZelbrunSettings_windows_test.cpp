// Zelbrun's settings over the registry (Windows): the defaults below AppData
// and the mark as another program reads it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/RegistryTestSupport.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

namespace {

class ZelbrunSettingsWindowsTest : public testing::Test {
 protected:
  zelbrun_test::CTestRegistryKey m_key;
  CSettingsStore m_store{m_key.StorePath()};
};

TEST(ZelbrunSettingsLocationTest, IsTheVendorAndProfileKeyBelowTheCurrentUser) {
  EXPECT_EQ(SettingsLocation(CEnvironment(), "zelbrun"),
            "HKEY_CURRENT_USER\\Software\\Zelbrun\\zelbrun");
}

// The settings load and mark save over the registry.
TEST_F(ZelbrunSettingsWindowsTest, LoadGivesTheDefaultsBelowAppDataAndSaveWritesTheMark) {
  const CEnvironment environment({"APPDATA=C:\\Users\\u\\AppData\\Roaming"});
  SZelbrunSettings values = ReadZelbrunSettings(m_store, environment);
  std::string strLogPath = values.strLogPath, strDatabasePath = values.strDatabasePath;
  CDateTimeValue dtMark = values.dtLastDate;
  EXPECT_EQ(strLogPath, "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\sievra.log");
  EXPECT_EQ(strDatabasePath,
            "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\statistics.mdb");
  m_store.WriteProfileString("Settings", "LastDate", MarkTextAfterOneSecond(dtMark));
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "01. Jan 1900  00:00:01");
  // Only the mark is written; the paths stay unset.
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});

  // Stored values win, also an empty one; no AppData gives the drive's root.
  m_key.SetText("Settings", "SievraLogPath", "");
  m_key.SetText("Settings", "DatabasePath", "D:\\db\\stats.db");
  values = ReadZelbrunSettings(m_store, CEnvironment());
  strLogPath = values.strLogPath;
  strDatabasePath = values.strDatabasePath;
  dtMark = values.dtLastDate;
  EXPECT_EQ(strLogPath, "");
  EXPECT_EQ(strDatabasePath, "D:\\db\\stats.db");
  EXPECT_EQ(dtMark.Format(kMarkPattern), "01. Jan 1900  00:00:01");
  EXPECT_EQ(DefaultSievraFolder(CEnvironment()), "\\SpamPal\\plugins\\sievra\\");
}

}  // namespace
