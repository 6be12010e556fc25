/*
 * Carries one import from loading the settings to closing the database and turns its end into an
 * exit code and lines on a stream. Settings come first and can stop the run before the database is
 * touched. Failures thrown while opening or importing meet in one handler, which picks the
 * messages and the code by the kind of failure.
 */
#include "app/UnattendedRun.h"

#include <iostream>

#include "app/FirstRunHint.h"
#include "app/SettingsCheck.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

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
  WriteSettingsWarnings(settings, strAppName, err);
  if (!state.SettingsProblem().empty()) {
    WriteLines(err, strAppName, state.SettingsProblem());
    return kExitSettingsFailure;
  }
  int nExitCode = kExitUnattendedDone;
  // Tells a failure to open the database from a later one: both have the kind Database but get
  // different messages.
  bool bOpened = false;
  try {
    state.OpenDatabase();
    bOpened = true;
    const SImportOutcome outcome = state.ImportConfiguredLog();
    // A log that cannot be opened is no exception: the exit code stays kExitUnattendedDone.
    if (!outcome.bOpened) {
      WriteLines(err, strAppName,
                 "cannot open the log " + outcome.strFilePath + ": " + outcome.strOpenError);
    }
    if (outcome.nFirstFutureLine != 0) WriteLines(err, strAppName, FutureDateMessage(outcome));
  } catch (...) {
    // Takes no argument and so depends on the exception being handled: call it only inside this
    // handler.
    const SImportFailure failure = DescribeImportFailure();
    using EKind = SImportFailure::EKind;
    const bool bDatabaseOpen = failure.kind == EKind::Database && !bOpened;
    WriteLines(err, strAppName,
               bDatabaseOpen ? DatabaseOpenMessage(state.GetDatabasePath()) : failure.strMessage);
    // A database failure gets its reason line even when the reason is empty.
    if (!failure.strReason.empty() || failure.kind == EKind::Database) {
      WriteLines(err, strAppName, failure.strReason);
    }
    if (bDatabaseOpen) {
      const std::string strHint = FirstRunHintFor(settings.GetFilePath(), state.GetDatabasePath());
      if (!strHint.empty()) WriteLines(err, strAppName, strHint);
    }
    switch (failure.kind) {
      case EKind::Database:
        // The dialog's clean-up is skipped as well: no mark save.
        state.CloseDatabase();
        return kExitDatabaseFailure;
      case EKind::Settings:
        state.CloseDatabase();
        return kExitSettingsFailure;
      case EKind::ReadError:
      case EKind::OutOfMemory:
        // These two kinds do not return here but go on to the common close below.
        nExitCode = kExitReadError;
        break;
    }
  }
  // As after "Close" in the dialog: the database is closed. Each import
  // saved its mark with its commit already.
  state.CloseDatabase();
  return nExitCode;
}

int RunProcessWithoutDisplay(const std::string& strAppName) {
  const CEnvironment environment = CEnvironment::FromProcess();
  CSettingsStore settings(SettingsLocation(environment, strAppName));
  // ui is declared before state, so it is destroyed after it.
  CConsoleImportUi ui;
  CImportState state(ui, CCodePage::FromEnvironment());
  return RunWithoutDisplay(state, settings, environment, strAppName, std::cerr);
}
