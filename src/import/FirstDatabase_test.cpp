/*
 * Runs the first-install setup against real SQLite files in temporary folders and a settings store
 * of the test's own. Each case puts a setting, a file or neither in place, calls
 * SetUpFirstDatabase, then checks the outcome, the setting and the file. Files that must not
 * change are compared byte by byte, so even a rewrite with equal rows would show. The path
 * function is tested on made-up environments alone.
 */
#include "import/FirstDatabase.h"
// <windows.h> before SettingsStore.h (see there).
#if defined(_WIN32)
#include "platform/RegistryTestSupport.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"
#include "store/sqlite/SqliteDatabase.h"

using zelbrun_test::CTempFolder;
using zelbrun_test::ReadBytes;
using zelbrun_test::WriteBytes;

namespace {

// Settings of their own: a registry key on Windows, a file elsewhere.
class CTestSettings {
 public:
#if defined(_WIN32)
  std::string Path() const { return m_key.StorePath(); }
#else
  std::string Path() const { return (m_folder.Path() / "zelbrun.conf").string(); }
#endif

 private:
#if defined(_WIN32)
  zelbrun_test::CTestRegistryKey m_key;
#else
  CTempFolder m_folder;
#endif
};

// The table's columns as "name type", and its rows' rules.
std::vector<std::string> Columns(const std::string& strPath) {
  CSqliteDatabase db;
  // Read-only, so that the check cannot itself create the file or the table it looks for.
  db.OpenReadOnly(strPath);
  CSqliteStatement info(db, "SELECT name, type FROM pragma_table_info('Hitbook')");
  std::vector<std::string> vecColumns;
  while (info.Step()) {
    vecColumns.push_back(std::string(info.GetText(0)) + " " + std::string(info.GetText(1)));
  }
  return vecColumns;
}

std::vector<std::string> Rules(const std::string& strPath) {
  CSqliteDatabase db;
  db.OpenReadOnly(strPath);
  CSqliteStatement rows(db, "SELECT Regel FROM Hitbook ORDER BY Regel");
  std::vector<std::string> vecRules;
  while (rows.Step()) vecRules.emplace_back(rows.GetText(0));
  return vecRules;
}

const std::vector<std::string> kHitbookColumns = {"Regel TEXT", "Count INTEGER", "MRU TEXT"};
// Given as the default, it tells an unset entry from one that is set but empty.
constexpr const char* kMissing = "<missing>";

std::string Setting(const CSettingsStore& settings) {
  return settings.GetProfileString(kSettingsSection, kDatabasePathEntry, kMissing);
}

}  // namespace

// A first install: the folders, the empty table and the setting; a second
// run (an upgrade, a repair) then finds the setting and changes nothing.
TEST(FirstDatabaseTest, CreatesTheTableAndTheSettingOnce) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  CTestSettings where;
  CSettingsStore settings(where.Path());
  // An unrelated entry, checked at the end of the first run: writing DatabasePath must leave its
  // neighbours alone.
  settings.WriteProfileString(kSettingsSection, kSievraLogPathEntry, "own.log");
  // Neither "Zelbrun" nor "data" exists yet, so the setup has to make two folder levels, not just
  // the last one.
  const std::string strDatabase = (folder.Path() / "Zelbrun" / "data" / "statistics.db").string();

  const SFirstDatabaseResult result = SetUpFirstDatabase(settings, strDatabase);
  ASSERT_EQ(result.outcome, EFirstDatabase::Created) << result.strReason;
  EXPECT_EQ(Columns(strDatabase), kHitbookColumns);
  EXPECT_TRUE(Rules(strDatabase).empty());
  EXPECT_EQ(Setting(settings), strDatabase);
  EXPECT_EQ(settings.GetProfileString(kSettingsSection, kSievraLogPathEntry, ""), "own.log");

  // Taken after the first run, so that the second run is measured against the finished database.
  const std::string strBytes = ReadBytes(strDatabase);
  EXPECT_EQ(SetUpFirstDatabase(settings, strDatabase).outcome, EFirstDatabase::Skipped);
  EXPECT_EQ(ReadBytes(strDatabase), strBytes);
}

// What is there already decides; nothing of the user's is ever changed.
TEST(FirstDatabaseTest, ExistingSettingsAndFilesAreKept) {
  struct SCase {
    const char* name;
    const char* setting;   // DatabasePath before, or nullptr for none
    const char* file;      // the file's bytes before: nullptr none, "db" a database with a row
    EFirstDatabase outcome;
    bool bSettingAfter;    // DatabasePath names the new path afterwards
  };
  // The first three rows have a setting and must be skipped whatever the file is; the last three
  // have none, so the file alone decides between Kept, Created and Failed.
  const SCase cases[] = {
      {"a setting elsewhere", "C:\\Users\\me\\statistics.mdb", nullptr, EFirstDatabase::Skipped, false},
      {"an empty setting", "", nullptr, EFirstDatabase::Skipped, false},
      {"a setting and a file", "other.db", "db", EFirstDatabase::Skipped, false},
      {"a database with counts", nullptr, "db", EFirstDatabase::Kept, true},
      {"an empty file left by a killed run", nullptr, "", EFirstDatabase::Created, true},
      {"a file that is no database", nullptr, "Standard Jet DB\nnot SQLite at all, text",
       EFirstDatabase::Failed, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    CTestSettings where;
    CSettingsStore settings(where.Path());
    // nullptr leaves the entry unset, while "" writes an empty value, which already counts as a
    // setting.
    if (c.setting) settings.WriteProfileString(kSettingsSection, kDatabasePathEntry, c.setting);
    const std::string strDatabase = (folder.Path() / "statistics.db").string();
    // "db" is a marker, not file content. It is compared as a std::string, since == on two char
    // pointers would compare addresses.
    if (c.file && std::string(c.file) == "db") {
      // The inner scope ends the connection before the file's bytes are read below for the
      // comparison.
      CSqliteDatabase db;
      db.OpenOrCreate(strDatabase);
      db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
      db.Execute("INSERT INTO Hitbook VALUES ('old rule', 41, '01.02.2020 03:04:05')");
    } else if (c.file) {
      // For "" this writes a file of zero bytes, which SQLite opens as a database without tables;
      // hence Created although the file was there.
      WriteBytes(strDatabase, c.file);
    }
    // Must be noted before the setup runs, which may create the file.
    const bool bExisted = std::filesystem::exists(strDatabase);
    const std::string strBefore = bExisted ? ReadBytes(strDatabase) : "";

    const SFirstDatabaseResult result = SetUpFirstDatabase(settings, strDatabase);
    EXPECT_EQ(result.outcome, c.outcome) << result.strReason;
    // The reason is empty exactly when the outcome is not Failed, so both a missing and a stray
    // reason are caught.
    EXPECT_EQ(result.strReason.empty(), c.outcome != EFirstDatabase::Failed) << result.strReason;
    // Three possible ends: the new path, the old value as it was (also ""), or no entry at all, as
    // after the failed case.
    EXPECT_EQ(Setting(settings), c.bSettingAfter ? strDatabase
                                 : c.setting    ? std::string(c.setting)
                                                : std::string(kMissing));
    // Comes before the bExisted branch because the zero-byte file existed too, but rightly changes
    // when it gets its table.
    if (c.outcome == EFirstDatabase::Created) {
      EXPECT_EQ(Columns(strDatabase), kHitbookColumns);
    } else if (bExisted) {
      // Holds for Kept as well, where the setup opens a write transaction and commits it without
      // having written anything.
      EXPECT_EQ(ReadBytes(strDatabase), strBefore);
    } else {
      // Skipped with no file there before: the setup must not leave a new database next to a
      // setting that names another one.
      EXPECT_FALSE(std::filesystem::exists(strDatabase));
    }
  }
}

// The two environments differ in the case of the variable's name and in the trailing backslash;
// both must give a path with single separators.
TEST(FirstDatabaseTest, PathLiesInTheApplicationDataFolder) {
  EXPECT_EQ(FirstDatabasePath(CEnvironment({"APPDATA=C:\\Users\\me\\AppData\\Roaming"})),
            "C:\\Users\\me\\AppData\\Roaming\\Zelbrun\\statistics.db");
  EXPECT_EQ(FirstDatabasePath(CEnvironment({"AppData=D:\\data\\"})), "D:\\data\\Zelbrun\\statistics.db");
#if defined(_WIN32)
  // Without the variable there is no folder, and the path stays empty instead of becoming a
  // relative "Zelbrun\statistics.db". Checked on Windows only.
  EXPECT_EQ(FirstDatabasePath(CEnvironment({"PATH=C:\\"})), "");
#endif
}
