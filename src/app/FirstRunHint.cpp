/*
 * Words what is said when the statistics database cannot be opened: the message itself and a hint
 * on how to create what is not there. FirstRunHintFor looks up the settings file and the folder of
 * the table script and passes both to FirstRunHint, which asks about the settings file first and
 * about the database only if there is one. Known paths in the suggested commands go through
 * ShellWord, so that a blank or a quote in them does not break the command.
 */
#include "app/FirstRunHint.h"

#include <filesystem>
#include <system_error>

#include "platform/FilePath.h"
#include "store/DatabaseName.h"

#ifndef ZELBRUN_INSTALLED_DATADIR
#define ZELBRUN_INSTALLED_DATADIR "/usr/share/zelbrun"
#endif

namespace {

std::string ShownPath(std::string_view strDatabasePath) {
  if (IsServerUri(strDatabasePath)) return MaskedDatabaseName(strDatabasePath);
  return ToNativePath(strDatabasePath);
}

}  // namespace

std::string DatabaseOpenMessage(std::string_view strDatabasePath) {
  return "Cannot open statistics database '" + ShownPath(strDatabasePath) +
         "'.\nProgram will abort";
}

// Text made only of the listed characters stays as it is. Within single quotes the shell takes
// everything literally except the quote itself, so each quote closes the string, adds an escaped
// quote and opens the string again: it's becomes 'it'\''s'. Empty text becomes '', as it would
// otherwise vanish from the command.
std::string ShellWord(std::string_view strText) {
  bool bPlain = !strText.empty();
  for (const char ch : strText) {
    const bool bSafe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') ||
                       std::string_view("/._-+:,@%").find(ch) != std::string_view::npos;
    if (!bSafe) bPlain = false;
  }
  if (bPlain) return std::string(strText);
  std::string strWord = "'";
  for (const char ch : strText) {
    if (ch == '\'') {
      strWord += "'\\''";
    } else {
      strWord += ch;
    }
  }
  return strWord + "'";
}

std::string FirstRunHint(std::string_view strSettingsPath, bool bSettingsFileExists,
                         std::string_view strDatabasePath, std::string_view strDataDir) {
  const std::string strScript = std::string(strDataDir) + "/hitbook.sql";
  if (!bSettingsFileExists) {
    return "no settings file: create " + std::string(strSettingsPath) +
           " with the lines [Settings], SievraLogPath=<the log> and DatabasePath=<the "
           "database>, and the database with: sqlite3 <the database> < " +
           ShellWord(strScript) + " (man zelbrun)";
  }
  if (IsServerUri(strDatabasePath)) return std::string();
  const std::string strPath = ToNativePath(strDatabasePath);
  std::error_code error;
  // The hint is given only when the file is known to be absent. An empty path, an existing file or
  // a failed lookup gives none. The order matters: exists sets error before error is tested.
  if (strPath.empty() || std::filesystem::exists(strPath, error) || error) return std::string();
  return "create the database with: sqlite3 " + ShellWord(strPath) + " < " + ShellWord(strScript) +
         " (man zelbrun)";
}

std::string FirstRunHintFor(const std::string& strSettingsPath,
                            const std::string& strDatabasePath) {
  std::error_code error;
  // A settings file that cannot even be looked at counts as there.
  const bool bSettingsFile = std::filesystem::exists(strSettingsPath, error) || error;
  // The table script of the install this program belongs to (a package's
  // /usr/share/zelbrun for /usr/bin/zelbrun), else the configured one.
  std::string strDataDir = ZELBRUN_INSTALLED_DATADIR;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the configured folder stays. Otherwise /opt/z/bin/zelbrun leads to
  // /opt/z/share/zelbrun, which is taken only when the script is really in it.
  if (!error) {
    const std::filesystem::path besides = exe.parent_path().parent_path() / "share" / "zelbrun";
    if (std::filesystem::exists(besides / "hitbook.sql", error)) strDataDir = besides.string();
  }
  return FirstRunHint(strSettingsPath, bSettingsFile, strDatabasePath, strDataDir);
}
