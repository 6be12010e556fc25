// zelbrun-setup: run by the installer once the programs are in place (and
// by hand after unpacking the zip): where the settings name no statistics
// database yet, it makes an empty one with the Hitbook table in the user's
// application-data folder and points DatabasePath at it (FirstDatabase.h).
// Shows nothing. Exit code 0 when the database was made, was kept or was not
// needed; 1 with the reason on standard error when it could not be made.
#include <iostream>
#include <string>

#include "import/FirstDatabase.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

int main() {
  const CEnvironment environment = CEnvironment::FromProcess();
  const std::string strDatabase = FirstDatabasePath(environment);
  if (strDatabase.empty()) {
    std::cerr << "zelbrun-setup: the environment names no application-data folder (AppData)\n";
    return 1;
  }
  CSettingsStore settings(SettingsLocation(environment, kImporterProfile));
  const SFirstDatabaseResult result = SetUpFirstDatabase(settings, strDatabase);
  if (result.outcome == EFirstDatabase::Failed) {
    std::cerr << "zelbrun-setup: " << result.strReason << '\n';
    return 1;
  }
  return 0;
}
