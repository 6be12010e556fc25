/*
 * Goes through the text of a settings file line by line, remembers whether the current section is
 * the settings one, and collects messages on doubtful values there. A second function takes the
 * text from the store and prints the messages. Neither changes a setting.
 */
#include "app/SettingsCheck.h"

#include <optional>

#include "platform/AsciiCase.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

namespace {

// The result is a view into the same characters, valid only as long as they are.
std::string_view Trimmed(std::string_view strText) {
  while (!strText.empty() && IsBlankOrTab(strText.front())) strText.remove_prefix(1);
  while (!strText.empty() && IsBlankOrTab(strText.back())) strText.remove_suffix(1);
  return strText;
}

}  // namespace

std::vector<std::string> SettingsWarnings(std::string_view strText, std::string_view strFilePath) {
  std::vector<std::string> vecWarnings;
  if (strText.starts_with("\xEF\xBB\xBF")) strText.remove_prefix(3);
  const std::string strFile(strFilePath);
  bool bInSettings = false;
  bool bSettingsSeen = false;
  int nLine = 0;
  while (!strText.empty()) {
    ++nLine;
    const std::size_t nEnd = strText.find('\n');
    std::string_view strLine = strText.substr(0, nEnd);
    // For a last line without a line feed, npos + 1 would wrap to 0 and the loop would not end.
    strText.remove_prefix(nEnd == std::string_view::npos ? strText.size() : nEnd + 1);
    if (nEnd != std::string_view::npos && strLine.ends_with('\r')) strLine.remove_suffix(1);
    const std::string_view strBare = Trimmed(strLine);
    if (strBare.starts_with(';') || strBare.starts_with('#')) continue;
    // One character cannot be both brackets, so strBare has at least two here and size() - 2 does
    // not wrap.
    if (strBare.starts_with('[') && strBare.ends_with(']')) {
      bInSettings = EqualsNoCase(strBare.substr(1, strBare.size() - 2), kSettingsSection);
      bSettingsSeen = bSettingsSeen || bInSettings;
      continue;
    }
    const std::size_t nEq = strLine.find('=');
    if (!bInSettings || nEq == std::string_view::npos) continue;
    const std::string strName(Trimmed(strLine.substr(0, nEq)));
    // Left untrimmed, unlike the name, so that blanks at its ends can be found.
    const std::string_view strValue = strLine.substr(nEq + 1);
    const std::string strWhere = strFile + " line " + std::to_string(nLine) + ": ";
    // Blanks at both ends give one message, "begins".
    if (!strValue.empty() && (IsBlankOrTab(strValue.front()) || IsBlankOrTab(strValue.back()))) {
      vecWarnings.push_back(strWhere + "the value of " + strName + " " +
                            (IsBlankOrTab(strValue.front()) ? "begins" : "ends") +
                            " with a blank, which is taken as part of it");
    }
    const bool bPath =
        EqualsNoCase(strName, kSievraLogPathEntry) || EqualsNoCase(strName, kDatabasePathEntry);
    // A value such as " ~/x" gets the blank's warning only, as its first character is no tilde.
    if (bPath && strValue.starts_with('~')) {
      vecWarnings.push_back(strWhere + strName +
                            " starts with \"~\", which is no home folder here: write the "
                            "whole path (/home/...)");
    }
  }
  if (!bSettingsSeen) {
    vecWarnings.push_back(strFile +
                          ": no [Settings] line, so none of its values is read (the defaults "
                          "are used)");
  }
  return vecWarnings;
}

void WriteSettingsWarnings(const CSettingsStore& settings, std::string_view strAppName,
                           std::ostream& err) {
  const std::optional<std::string> strText = settings.FileText();
  if (!strText) return;
  for (const std::string& strWarning : SettingsWarnings(*strText, settings.GetFilePath())) {
    err << strAppName << ": warning: " << strWarning << '\n';
  }
  err.flush();
}
