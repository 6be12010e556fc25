// zelbrun (on POSIX: zelbrun-gui, started by zelbrun in its own place):
// imports the Sievra filter log into the statistics database. With a display
// it runs the main dialog; with "/start" and no display it runs the
// unattended import without a window.
#include <wx/init.h>
#include <wx/log.h>

#include <iostream>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/DialogProgram.h"
#include "app/ImportApp.h"
#include "app/UnattendedRun.h"
#include "app/Usage.h"
#include "platform/Environment.h"
#include "settings/ZelbrunSettings.h"

int main(int argc, char** argv) {
  const bool bUnattended = IsUnattendedRun(argc, argv);
  const std::string strArgv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "zelbrun";
  const std::string strAppName = ProfileNameFromExecutable(strArgv0);
  if (const std::optional<int> nExit =
          AnswerInfoRequest(argc, argv, strAppName,
                            SettingsLocation(CEnvironment::FromProcess(), strAppName), std::cout)) {
    return *nExit;
  }

  wxApp::SetInstance(new CImportApp(strArgv0, bUnattended));
  // wx would report a missing display itself; the messages below say more.
  wxLog::EnableLogging(false);
  const bool bDisplay = wxEntryStart(argc, argv);
  wxLog::EnableLogging(true);
  if (!bDisplay) {
    if (bUnattended) return RunProcessWithoutDisplay(strAppName);
    std::cerr << NeedsDisplayMessage(strAppName) << std::endl;
    return kExitNeedsDisplay;
  }

  int nExitCode = kExitInteractiveEnd;
  if (wxTheApp->CallOnInit()) nExitCode = static_cast<CImportApp*>(wxTheApp)->InitInstance();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return nExitCode;
}
