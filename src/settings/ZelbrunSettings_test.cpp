#include "settings/ZelbrunSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using zelbrun_test::ReadBytes;
using zelbrun_test::WriteBytes;

// The three values into the variables that each test looks at.
void Load(const CSettingsStore& store, const CEnvironment& environment, std::string& strLogPath,
          std::string& strDatabasePath, CDateTimeValue& dtMark) {
  SZelbrunSettings values = ReadZelbrunSettings(store, environment);
  strLogPath = std::move(values.strLogPath);
  strDatabasePath = std::move(values.strDatabasePath);
  dtMark = values.dtLastDate;
}

CDateTimeValue MakeDate(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
  CDateTimeValue dt;
  EXPECT_TRUE(dt.SetFromFields(nYear, nMonth, nDay, nHour, nMinute, nSecond));
  return dt;
}

// The settings file lies in a fresh temporary folder, never in the user's home.
class ZelbrunSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.empty());
    m_path = m_folder / "Zelbrun" / "zelbrun.conf";
  }

  void WriteSettings(std::string_view strText) {
    fs::create_directories(m_path.parent_path());
    WriteBytes(m_path, strText);
  }

  // What an import's commit stores of its mark: one second past the last
  // counted entry, dtMark moving with it.
  static bool SaveMark(CSettingsStore& store, CDateTimeValue& dtMark) {
    const std::string strText = MarkTextAfterOneSecond(dtMark);
    dtMark.AddSpan(CDateTimeValue::kOneSecond);
    return store.WriteProfileString("Settings", "LastDate", strText);
  }

  zelbrun_test::CTempFolder m_temp;
  fs::path m_folder = m_temp.Path();
  fs::path m_path;
  CEnvironment m_environment{{"AppData=C:\\Users\\u\\AppData\\Roaming"}};
};

struct FolderCase {
  const char* pszName;
  std::vector<std::string> vecEntries;
  std::string strExpected;
};

void PrintTo(const FolderCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class DefaultSievraFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(DefaultSievraFolderTest, JoinsAppDataAndThePluginFolder) {
  EXPECT_EQ(DefaultSievraFolder(CEnvironment(GetParam().vecEntries)), GetParam().strExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultSievraFolderTest,
    testing::Values(
        FolderCase{"NoTrailingSeparator",
                   {"AppData=C:\\Users\\u\\AppData\\Roaming"},
                   "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\"},
        FolderCase{
            "TrailingBackslash", {"AppData=D:\\data\\"}, "D:\\data\\SpamPal\\plugins\\sievra\\"},
        FolderCase{"TrailingSlash", {"AppData=/data/"}, "/data/SpamPal\\plugins\\sievra\\"},
        FolderCase{"UpperCaseName", {"APPDATA=/up"}, "/up\\SpamPal\\plugins\\sievra\\"},
        FolderCase{"LowerCaseName", {"appdata=/low"}, "/low\\SpamPal\\plugins\\sievra\\"},
        FolderCase{"SetButEmpty", {"HOME=/home/u", "AppData="}, "\\SpamPal\\plugins\\sievra\\"},
        FolderCase{"AbsentUsesXdgDataHome",
                   {"HOME=/home/u", "XDG_DATA_HOME=/xdg/data"},
                   "/xdg/data\\SpamPal\\plugins\\sievra\\"},
        FolderCase{
            "AbsentUsesHome", {"HOME=/home/u"}, "/home/u/.local/share\\SpamPal\\plugins\\sievra\\"},
        FolderCase{"NothingAtAll", {}, "\\SpamPal\\plugins\\sievra\\"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.pszName; });

// Both programs find one profile's settings at the same place.
TEST(ZelbrunSettingsLocationTest, IsTheProfileFileBelowTheVendorFolder) {
  EXPECT_EQ(
      SettingsLocation(CEnvironment({"XDG_CONFIG_HOME=/cfg", "HOME=/home/u"}), kImporterProfile),
      "/cfg/Zelbrun/zelbrun.conf");
  EXPECT_EQ(SettingsLocation(CEnvironment({"HOME=/home/u"}), "zelbrun-test"),
            "/home/u/.config/Zelbrun/zelbrun-test.conf");
}

TEST_F(ZelbrunSettingsTest, NoSettingsGiveTheDefaultsAndCreateNothing) {
  const CSettingsStore store(m_path.string());
  std::string strLogPath = "old", strDatabasePath = "old";
  CDateTimeValue dtMark;
  dtMark = CDateTimeValue(12345.5, dtMark.GetStatus());
  Load(store, m_environment, strLogPath, strDatabasePath, dtMark);
  EXPECT_EQ(strLogPath, "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\sievra.log");
  EXPECT_EQ(strDatabasePath,
            "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\statistics.mdb");
  EXPECT_EQ(dtMark.GetStatus(), CDateTimeValue::EStatus::Valid);
  EXPECT_EQ(dtMark.GetDays(), 2.0);  // 1 January 1900 00:00:00
  EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(ZelbrunSettingsTest, StoredValuesWinAlsoWhenEmpty) {
  WriteSettings(
      "; paths\r\n[settings]\r\nsievralogpath=\r\nDATABASEPATH=D:\\db\\my stats.mdb \r\n"
      "lastdate=27. Sep 2005  20:52:28\r\n");
  const CSettingsStore store(m_path.string());
  std::string strLogPath = "old", strDatabasePath;
  CDateTimeValue dtMark;
  Load(store, m_environment, strLogPath, strDatabasePath, dtMark);
  EXPECT_EQ(strLogPath, "");
  EXPECT_EQ(strDatabasePath, "D:\\db\\my stats.mdb ");
  EXPECT_EQ(dtMark.GetStatus(), CDateTimeValue::EStatus::Valid);
  EXPECT_EQ(dtMark.Format(kMarkPattern), "27. Sep 2005  20:52:28");
}

struct MarkCase {
  CDateTimeValue dtLastEntry;
  std::string strSaved;
};

void PrintTo(const MarkCase& c, std::ostream* pOut) { *pOut << c.strSaved; }

class MarkTextTest : public ZelbrunSettingsTest, public testing::WithParamInterface<MarkCase> {};

// The mark after the last counted entry is saved one second later, and the
// next run reads it back as that second: the entry is passed over, the
// following second is not.
TEST_P(MarkTextTest, IsOneSecondPastTheLastEntryAndReadsBack) {
  const CDateTimeValue& dtEntry = GetParam().dtLastEntry;
  EXPECT_EQ(MarkTextAfterOneSecond(dtEntry), GetParam().strSaved);
  EXPECT_EQ(GetParam().strSaved.size(), 22u);

  CSettingsStore store(m_path.string());
  CDateTimeValue dtMark = dtEntry;
  SaveMark(store, dtMark);
  EXPECT_EQ(dtMark.Format(kMarkPattern), GetParam().strSaved);  // the member moved on
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", ""), GetParam().strSaved);

  std::string strLogPath, strDatabasePath;
  CDateTimeValue dtLoaded;
  Load(store, m_environment, strLogPath, strDatabasePath, dtLoaded);
  EXPECT_EQ(dtLoaded.GetStatus(), CDateTimeValue::EStatus::Valid);
  EXPECT_TRUE(dtEntry.IsEarlierThan(dtLoaded));
  CDateTimeValue dtNextSecond = dtEntry;
  dtNextSecond.AddSpan(CDateTimeValue::kOneSecond);
  EXPECT_FALSE(dtNextSecond.IsEarlierThan(dtLoaded));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkTextTest,
    testing::Values(MarkCase{MakeDate(1900, 1, 1, 0, 0, 0), "01. Jan 1900  00:00:01"},
                    MarkCase{MakeDate(2005, 9, 27, 20, 52, 28), "27. Sep 2005  20:52:29"},
                    MarkCase{MakeDate(2005, 12, 31, 23, 59, 59), "01. Jan 2006  00:00:00"},
                    MarkCase{MakeDate(2005, 10, 5, 14, 7, 8), "05. Oct 2005  14:07:09"},
                    MarkCase{MakeDate(2004, 2, 28, 23, 59, 59), "29. Feb 2004  00:00:00"},
                    MarkCase{MakeDate(1899, 12, 29, 6, 0, 0), "29. Dec 1899  06:00:01"},
                    MarkCase{MakeDate(1899, 12, 29, 23, 59, 59), "30. Dec 1899  00:00:00"}));

TEST(MarkTextLocaleTest, MonthsAreEnglishUnderAGermanLocale) {
  const std::string strOldLocale = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
  const std::string strMarch = MarkTextAfterOneSecond(MakeDate(2005, 3, 5, 9, 0, 0));
  const std::string strOctober = MarkTextAfterOneSecond(MakeDate(2005, 10, 5, 14, 7, 8));
  const std::string strDecember = MarkTextAfterOneSecond(MakeDate(2005, 12, 24, 18, 0, 0));
  std::setlocale(LC_ALL, strOldLocale.c_str());
  EXPECT_EQ(strMarch, "05. Mar 2005  09:00:01");
  EXPECT_EQ(strOctober, "05. Oct 2005  14:07:09");
  EXPECT_EQ(strDecember, "24. Dec 2005  18:00:01");
}

TEST_F(ZelbrunSettingsTest, AnInvalidMarkIsSavedAsSuchAndLoadsAsTheFallback) {
  // The last counted entry's date did not parse.
  CDateTimeValue dtMark;
  EXPECT_FALSE(dtMark.Parse("00. yyy 1900 qq:\"q\" "));
  ASSERT_EQ(dtMark.GetStatus(), CDateTimeValue::EStatus::Invalid);
  EXPECT_EQ(MarkTextAfterOneSecond(dtMark), "Invalid DateTime");
  CSettingsStore store(m_path.string());
  SaveMark(store, dtMark);
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", ""), "Invalid DateTime");

  std::string strLogPath, strDatabasePath;
  CDateTimeValue dtLoaded;
  Load(store, m_environment, strLogPath, strDatabasePath, dtLoaded);
  EXPECT_EQ(dtLoaded.GetStatus(), CDateTimeValue::EStatus::Invalid);
  EXPECT_EQ(dtLoaded.GetDays(), 0.0);  // "Invalid DateTime" holds no date at all
  // Earlier than every entry date, so the next import counts the whole log.
  EXPECT_TRUE(dtLoaded.IsEarlierThan(MakeDate(1900, 1, 1, 0, 0, 0)));
}

TEST_F(ZelbrunSettingsTest, AMarkTextWithABadDateKeepsTheFailedParsesValue) {
  WriteSettings("[Settings]\nLastDate=31. Feb 2005  10:00:00\n");
  const CSettingsStore store(m_path.string());
  std::string strLogPath, strDatabasePath;
  CDateTimeValue dtLoaded;
  Load(store, m_environment, strLogPath, strDatabasePath, dtLoaded);
  EXPECT_EQ(dtLoaded.GetStatus(), CDateTimeValue::EStatus::Invalid);
  EXPECT_EQ(dtLoaded.GetDays(), -1.0);
  EXPECT_TRUE(dtLoaded.IsEarlierThan(MakeDate(1900, 1, 1, 0, 0, 0)));
}

TEST_F(ZelbrunSettingsTest, SavingKeepsTheRestOfTheFile) {
  const std::string strBefore =
      "# Zelbrun\r\n[Settings]\r\nSievraLogPath=C:\\x\\\xE4.log\r\nLastDate=27. Sep 2005  "
      "20:52:28\r\nDatabasePath=\r\n[Other]\r\nLastDate=keep\r\n";
  WriteSettings(strBefore);
  CSettingsStore store(m_path.string());
  CDateTimeValue dtMark = MakeDate(2006, 1, 2, 3, 4, 5);
  SaveMark(store, dtMark);
  std::string strExpected = strBefore;
  strExpected.replace(strExpected.find("27. Sep 2005  20:52:28"), 22, "02. Jan 2006  03:04:06");
  EXPECT_EQ(ReadBytes(m_path), strExpected);
}

TEST_F(ZelbrunSettingsTest, AFailedSaveKeepsWhatWasThere) {
  // The settings folder is a regular file: nothing can be written below it.
  WriteBytes(m_folder / "Zelbrun", "not a folder");
  CSettingsStore store(m_path.string());
  CDateTimeValue dtMark = MakeDate(2005, 9, 27, 20, 52, 28);
  EXPECT_FALSE(SaveMark(store, dtMark));
  EXPECT_EQ(ReadBytes(m_folder / "Zelbrun"), "not a folder");
}

TEST_F(ZelbrunSettingsTest, ASettingsFileThatIsNotTextGivesTheDefaults) {
  WriteSettings("[Settings]\nSievraLogPath=/log\n\0\nLastDate=27. Sep 2005  20:52:28\n"s);
  const CSettingsStore store(m_path.string());
  std::string strLogPath, strDatabasePath;
  CDateTimeValue dtMark;
  Load(store, m_environment, strLogPath, strDatabasePath, dtMark);
  EXPECT_EQ(strLogPath, "C:\\Users\\u\\AppData\\Roaming\\SpamPal\\plugins\\sievra\\sievra.log");
  EXPECT_EQ(dtMark.Format(kMarkPattern), "01. Jan 1900  00:00:00");
}

}  // namespace
