/*
 * Reads the import's paths and mark from the settings, with default paths built on the AppData
 * folder, and converts the mark from text to date and back.
 */
#include "import/ImportSettings.h"

#include "platform/Environment.h"
#include "platform/SettingsStore.h"

std::string DefaultSievraFolder(const CEnvironment& environment) {
  std::string strFolder = environment.AppDataFolder();
  // The empty test comes first because back() on an empty string is undefined. "C:\Data" and
  // "C:\Data\" both give "C:\Data\SpamPal\plugins\sievra\".
  if (strFolder.empty() || (strFolder.back() != '\\' && strFolder.back() != '/')) {
    strFolder += '\\';
  }
  strFolder += "SpamPal\\plugins\\sievra\\";
  return strFolder;
}

void LoadImportSettings(const CSettingsStore& settings, const CEnvironment& environment,
                        std::string& strLogPath, std::string& strDatabasePath,
                        DateTimeValue& dtLastDate) {
  const std::string strFolder = DefaultSievraFolder(environment);
  strLogPath =
      settings.GetProfileString(kSettingsSection, kSievraLogPathEntry, strFolder + "sievra.log");
  strDatabasePath =
      settings.GetProfileString(kSettingsSection, kDatabasePathEntry, strFolder + "statistics.mdb");
  const std::string strMark =
      settings.GetProfileString(kSettingsSection, kLastDateEntry, kDefaultLastDate);
  ParseMarkText(strMark, dtLastDate);
}

void ParseMarkText(const std::string& strMark, DateTimeValue& dtMark) {
  if (!dtMark.Parse(strMark)) {
    // Month 0 is rejected, so this leaves the mark invalid with the value the
    // failed Parse left; such a mark is earlier than every entry date.
    dtMark.SetFromFields(0, 0, 0, 0, 0, 0);
  }
}

std::string MarkTextAfterOneSecond(const DateTimeValue& dtMark) {
  // The step is taken on a copy because AddSpan changes its object. A mark at 20:52:29 on 27
  // September 2005 gives "27. Sep 2005  20:52:30".
  DateTimeValue dtNext = dtMark;
  dtNext.AddSpan(DateTimeValue::kOneSecond);
  return dtNext.Format(kMarkPattern);
}
