// FirstDatabase: what an install leaves for the first start. Where the
// settings name no statistics database yet, an empty SQLite database with
// the Hitbook table, and the DatabasePath setting pointing at it.
//
// Promises:
// - SetUpFirstDatabase changes nothing when the settings hold a DatabasePath
//   (any value, also an empty one) or cannot be read: a setting that exists
//   and the database it names are never touched (Skipped; Failed with the
//   reason for unreadable settings).
// - Else it creates the folders of strDatabasePath that are missing and
//   opens the file, creating an empty database where none exists. A
//   database that holds no table at all (new, or left empty by a killed
//   run) gets the Hitbook table (res/hitbook.sql's statement) in one
//   transaction; a database with any table is kept as it is. Only then is
//   DatabasePath written, with strDatabasePath (Created or Kept).
// - A file that is no SQLite database, a folder that cannot be made or a
//   setting that cannot be written gives Failed with the reason and leaves
//   the setting unset. It holds the profile's lock while it looks and
//   writes, so that it never races an import or another install.
// - No call throws except std::bad_alloc.
#pragma once

#include <string>

class CSettingsStore;

enum class EFirstDatabase { Created, Kept, Skipped, Failed };

struct SFirstDatabaseResult {
  EFirstDatabase outcome = EFirstDatabase::Failed;
  std::string strReason;  // for Failed
};

// strDatabasePath: where the new database goes, e.g.
// "%AppData%\Zelbrun\statistics.db" (FirstDatabasePath).
SFirstDatabaseResult SetUpFirstDatabase(CSettingsStore& settings,
                                        const std::string& strDatabasePath);

class CEnvironment;
// The application-data folder's "Zelbrun\statistics.db" (AppData, see
// CEnvironment::AppDataFolder); empty when there is no such folder.
std::string FirstDatabasePath(const CEnvironment& environment);
