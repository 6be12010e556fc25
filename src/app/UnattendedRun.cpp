#include "app/UnattendedRun.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "app/FirstRunHint.h"
#include "app/SettingsCheck.h"
#include "import/LogReader.h"
#include "platform/SettingsStore.h"

std::string ReadErrorMessage(std::string_view strFullPath) {
  std::string strMessage = "An unknown error occurred while accessing ";
  strMessage += strFullPath;
  strMessage += '.';
  return strMessage;
}

std::string FutureDateMessage(const SImportOutcome& outcome) {
  return "the log " + outcome.strFilePath + " has a date more than a day ahead at line " +
         std::to_string(outcome.nFirstFutureLine) +
         ": such entries are counted once and do not move the processing mark";
}

namespace {

// "<app>: <text>" and a line break; the text is written exactly as it is.
void WriteLines(std::ostream& err, std::string_view strAppName, std::string_view strText) {
  err << strAppName << ": " << strText << '\n';
  err.flush();
}

}  // namespace

int RunWithoutDisplay(CImportState& state, CSettingsStore& settings,
                      const CEnvironment& environment, std::string_view strAppName,
                      std::ostream& err) {
  state.LoadSettings(settings, environment);
  WriteSettingsWarnings(settings.GetFilePath(), strAppName, err);
  if (!state.SettingsProblem().empty()) {
    WriteLines(err, strAppName, state.SettingsProblem());
    return kExitSettingsFailure;
  }
  int nExitCode = kExitUnattendedDone;
  bool bOpened = false;
  try {
    state.OpenDatabase();
    bOpened = true;
    const SImportOutcome outcome = state.ProcessLogfile(state.GetLogPath());
    if (!outcome.bOpened) {
      WriteLines(err, strAppName,
                 "cannot open the log " + outcome.strFilePath + ": " + outcome.strOpenError);
    }
    if (outcome.nFirstFutureLine != 0) WriteLines(err, strAppName, FutureDateMessage(outcome));
  } catch (const CDatabaseFailure& e) {
    // The dialog's clean-up is skipped as well: no mark save.
    WriteLines(err, strAppName,
               bOpened ? e.m_strMessage : DatabaseOpenMessage(state.GetDatabasePath()));
    WriteLines(err, strAppName, e.m_strReason);
    if (!bOpened) {
      const std::string strHint = FirstRunHintFor(settings.GetFilePath(), state.GetDatabasePath());
      if (!strHint.empty()) WriteLines(err, strAppName, strHint);
    }
    state.CloseDatabase();
    return kExitDatabaseFailure;
  } catch (const CSettingsFailure& e) {
    WriteLines(err, strAppName, e.what());
    state.CloseDatabase();
    return kExitSettingsFailure;
  } catch (const CFileException& e) {
    WriteLines(err, strAppName, ReadErrorMessage(e.m_strFileName));
    WriteLines(err, strAppName, std::generic_category().message(e.m_lOsError));
    nExitCode = kExitReadError;
  } catch (const std::bad_alloc&) {
    WriteLines(err, strAppName, kOutOfMemoryMessage);
    nExitCode = kExitReadError;
  }
  // As after "Close" in the dialog: the database is closed. Each import
  // saved its mark with its commit already.
  state.CloseDatabase();
  return nExitCode;
}
