/*
 * Supplies default paths and reads the stored settings over them, passing the processing mark
 * through ParseMarkText so that a stored text and the default text are treated alike.
 */
#include "settings/ZelbrunSettings.h"

#include "platform/Environment.h"
#include "platform/SettingsStore.h"

std::string DefaultSievraFolder(const CEnvironment& environment) {
  std::string strFolder = environment.AppDataFolder();
  // The empty test must come first, since back() on an empty string is undefined.
  if (strFolder.empty() || (strFolder.back() != '\\' && strFolder.back() != '/')) {
    strFolder += '\\';
  }
  strFolder += "SpamPal\\plugins\\sievra\\";
  return strFolder;
}

std::string SettingsLocation(const CEnvironment& environment, std::string_view strProgramName) {
  return CSettingsStore::FilePath(environment, kVendorKey, strProgramName);
}

SZelbrunSettings ReadZelbrunSettings(const CSettingsStore& settings,
                                     const CEnvironment& environment) {
  SZelbrunSettings values;
  // Both file defaults share this folder; it is built even when the settings hold both paths.
  const std::string strFolder = DefaultSievraFolder(environment);
  values.strLogPath =
      settings.GetProfileString(kSettingsSection, kSievraLogPathEntry, strFolder + "sievra.log");
  values.strDatabasePath =
      settings.GetProfileString(kSettingsSection, kDatabasePathEntry, strFolder + "statistics.mdb");
  const std::string strMark =
      settings.GetProfileString(kSettingsSection, kLastDateEntry, kDefaultLastDate);
  ParseMarkText(strMark, values.dtLastDate);
  return values;
}

void ParseMarkText(const std::string& strMark, CDateTimeValue& dtMark) {
  if (!dtMark.Parse(strMark)) {
    // Month 0 is rejected, so this leaves the mark invalid with the value the
    // failed Parse left; such a mark is earlier than every entry date.
    dtMark.SetFromFields(0, 0, 0, 0, 0, 0);
  }
}

std::string MarkTextAfterOneSecond(const CDateTimeValue& dtMark) {
  // Works on a copy because AddSpan changes its object. A mark of 20:52:29 gives a text ending in
  // 20:52:30.
  CDateTimeValue dtNext = dtMark;
  dtNext.AddSpan(CDateTimeValue::kOneSecond);
  return dtNext.Format(kMarkPattern);
}
