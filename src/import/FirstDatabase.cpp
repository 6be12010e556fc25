/*
 * Prepares the statistics database of a first start. Under the profile's lock it looks for the
 * setting, makes the folder, lets SQLite open or create the file, and writes the setting last, so
 * a run that fails earlier leaves it unset and the next run goes through the same steps again.
 */
#include "import/FirstDatabase.h"

#include "platform/Environment.h"
#include "platform/FilePath.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"
#include "store/sqlite/SqliteDatabase.h"

namespace {

// The statement of res/hitbook.sql.
constexpr const char* kCreateHitbook = "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)";

// A stored "\n" equals the first default, but the second call then gives "\n" against "\r", so it
// counts as set. Only a missing entry echoes both defaults.
bool HasSetting(const CSettingsStore& settings) {
  // Two different defaults: a value that exists comes back as itself.
  return settings.GetProfileString(kSettingsSection, kDatabasePathEntry, "\n") != "\n" ||
         settings.GetProfileString(kSettingsSection, kDatabasePathEntry, "\r") != "\r";
}

SFirstDatabaseResult Failed(std::string strReason) {
  return {EFirstDatabase::Failed, std::move(strReason)};
}

// Opens or creates the database and gives it the table when it has none.
// False with the reason when it is no database or cannot be written.
bool PrepareDatabase(const std::string& strPath, bool& bCreated, std::string& strReason) {
  try {
    CSqliteDatabase db;
    db.OpenOrCreate(strPath);
    // Takes the write lock before the count, so no other connection can add a table between the
    // look and the CREATE.
    db.Execute("BEGIN IMMEDIATE");
    CSqliteStatement count(db, "SELECT count(*) FROM sqlite_master");
    count.Step();
    // True for an empty schema, not just a new file: a zero-byte file counts as created too.
    bCreated = count.GetInt64(0) == 0;
    count.Reset();
    if (bCreated) db.Execute(kCreateHitbook);
    db.Execute("COMMIT");
    return true;
  } catch (const CSqliteException& e) {
    strReason = e.what();
    return false;
  }
}

}  // namespace

std::string FirstDatabasePath(const CEnvironment& environment) {
  std::string strFolder = environment.AppDataFolder();
  if (strFolder.empty()) return strFolder;
  // back() needs the empty check above. "D:\data\" gets no second backslash.
  if (strFolder.back() != '\\' && strFolder.back() != '/') strFolder += '\\';
  return strFolder + "Zelbrun\\statistics.db";
}

SFirstDatabaseResult SetUpFirstDatabase(CSettingsStore& settings,
                                        const std::string& strDatabasePath) {
  std::string strReason = settings.CheckReadable();
  if (!strReason.empty()) return Failed("cannot read the settings: " + strReason);
  if (!settings.LockProfile(strReason)) return Failed(strReason);
  // From here on the lock is held, so each return below unlocks first.
  if (HasSetting(settings)) {
    settings.UnlockProfile();
    return {EFirstDatabase::Skipped, {}};
  }
  // Without a separator, or with one only at index 0, there is no folder to make; "C:\a\b.db"
  // gives "C:\a".
  const std::size_t nSeparator = strDatabasePath.find_last_of("\\/");
  if (nSeparator != std::string::npos && nSeparator > 0 &&
      !MakeFolders(strDatabasePath.substr(0, nSeparator), strReason)) {
    settings.UnlockProfile();
    return Failed("cannot create the folder of " + strDatabasePath + ": " + strReason);
  }
  bool bCreated = false;
  if (!PrepareDatabase(strDatabasePath, bCreated, strReason)) {
    settings.UnlockProfile();
    return Failed("cannot prepare the database " + strDatabasePath + ": " + strReason);
  }
  const bool bWritten =
      settings.WriteProfileString(kSettingsSection, kDatabasePathEntry, strDatabasePath, strReason);
  settings.UnlockProfile();
  // The database stays behind; the next run finds its table and ends as Kept.
  if (!bWritten) return Failed("cannot write the setting DatabasePath: " + strReason);
  return {bCreated ? EFirstDatabase::Created : EFirstDatabase::Kept, {}};
}
