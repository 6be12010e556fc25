/*
 * Builds the help text as one string and decides whether a command line asks for it or for the
 * version. AnswerInfoRequest calls UsageText and writes the result to the caller's stream; its
 * optional result tells main whether to return at once or carry on. The program name and settings
 * path are passed in, so nothing here looks them up.
 */
#include "app/Usage.h"

#ifndef ZELBRUN_VERSION
// Applies when the build defines no version, so the --version line still has a last word.
#define ZELBRUN_VERSION "unknown"
#endif

std::string UsageText(std::string_view strAppName, std::string_view strSettingsPath) {
  const std::string strName(strAppName);
  std::string strText;
  strText += "Usage: " + strName + "            the dialog: Read Logfile ... imports a log\n";
  strText += "       " + strName + " /start     the unattended import of the configured log\n";
  strText += "                           (without a display: no window, messages on stderr)\n";
  strText += "       " + strName + " --help | --version\n";
  strText +=
      "\n"
      "Counts the hits of the Sievra filter rules in the table Hitbook of the\n"
      "statistics database. Settings file: ";
  // An empty path prints the per-user default with the tilde as it stands; nothing expands it.
  strText += strSettingsPath.empty() ? std::string("~/.config/Zelbrun/zelbrun.conf")
                                     : std::string(strSettingsPath);
  strText +=
      "\n"
      "  [Settings]\n"
      "  SievraLogPath=/home/me/sievra/sievra.log\n"
      "  DatabasePath=/home/me/sievra/statistics.mdb\n"
      "\n"
      "Exit codes:\n"
      "  124  the unattended run imported the log and ended by itself: success\n"
      "    0  the dialog was ended by the user\n"
      "  255  the statistics database could not be opened or updated\n"
      "    3  without a display: the settings file cannot be read, or cannot take\n"
      "       the new processing mark\n"
      "    1  without a display: the log could not be read to its end\n"
      "    2  no display and no /start\n"
      "\n"
      "More: man zelbrun; the counts: zelbrun-report (man zelbrun-report).\n";
  return strText;
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, std::string_view strAppName,
                                     std::string_view strSettingsPath, std::ostream& out) {
  // argc counts the program name, so 2 means one argument. The null test must come before the
  // string_view, which cannot be built from a null pointer.
  if (argc != 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view strArg(argv[1]);
  if (strArg == "--help") {
    out << UsageText(strAppName, strSettingsPath);
  } else if (strArg == "--version") {
    out << strAppName << " (Zelbrun) " << ZELBRUN_VERSION << '\n';
  } else {
    return std::nullopt;
  }
  out.flush();
  return 0;
}
