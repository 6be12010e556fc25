#include "app/UnattendedRun.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "import/LogReader.h"

std::string ReadErrorMessage(std::string_view strFullPath) {
  std::string strMessage = "An unknown error occurred while accessing ";
  strMessage += strFullPath;
  strMessage += '.';
  return strMessage;
}

CConsoleImportUi::CConsoleImportUi(std::string strAppName, std::ostream& err)
    : m_strAppName(std::move(strAppName)), m_err(err) {}

void CConsoleImportUi::AbortOnDatabaseFailure(const std::string& strMessage) {
  m_err << m_strAppName << ": " << strMessage << std::endl;
  std::exit(kExitDatabaseFailure);
}

int RunWithoutDisplay(CImportState& state, CSettingsStore& settings,
                      const CEnvironment& environment, std::string_view strAppName,
                      std::ostream& err) {
  state.LoadSettings(settings, environment);
  state.OpenDatabase();
  int nExitCode = kExitUnattendedDone;
  try {
    state.ProcessLogfile(state.m_strLogPath);
  } catch (const CFileException& e) {
    err << strAppName << ": " << ReadErrorMessage(e.m_strFileName) << std::endl;
    nExitCode = kExitReadError;
  } catch (const std::bad_alloc&) {
    err << strAppName << ": " << kOutOfMemoryMessage << std::endl;
    nExitCode = kExitReadError;
  }
  // As after "Close" in the dialog: the mark is saved, the database closed.
  state.SaveMark();
  state.CloseDatabase();
  return nExitCode;
}
