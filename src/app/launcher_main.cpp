// zelbrun on POSIX: the same command line as the dialog program, without any
// GUI library. "--help" and "--version" are answered here; where no display
// can be reached, the unattended run (or the message that a display is
// needed) runs here too. Otherwise zelbrun-gui takes this process's place
// with the same command line, and everything goes on there as in one
// program.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/DialogProgram.h"
#include "app/UnattendedRun.h"
#include "app/Usage.h"
#include "platform/Environment.h"
#include "platform/ProgramImage.h"
#include "settings/ZelbrunSettings.h"

int main(int argc, char** argv) {
  const bool bUnattended = IsUnattendedRun(argc, argv);
  const std::string strArgv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "zelbrun";
  const std::string strAppName = ProfileNameFromExecutable(strArgv0);
  const CEnvironment environment = CEnvironment::FromProcess();
  if (const std::optional<int> nExit = AnswerInfoRequest(
          argc, argv, strAppName, SettingsLocation(environment, strAppName), std::cout)) {
    return *nExit;
  }

  if (MayHaveDisplay(environment, argc, argv)) {
    std::string strTried;
    int nError = ENOENT;
    for (const std::string& strCandidate :
         DialogProgramCandidates(OwnExecutablePath(), ZELBRUN_INSTALLED_LIBEXECDIR)) {
      if (!IsExecutableFile(strCandidate)) continue;
      strTried = strCandidate;
      nError = ReplaceProcessImage(strCandidate, argv);  // returns only on failure
      break;
    }
    if (strTried.empty()) strTried = std::string(ZELBRUN_INSTALLED_LIBEXECDIR) + "/zelbrun-gui";
    std::cerr << strAppName << ": cannot start the dialog program " << strTried << ": "
              << std::strerror(nError) << std::endl;
    // The scheduled import still runs, without a window.
    if (!bUnattended) return kExitNeedsDisplay;
    return RunProcessWithoutDisplay(strAppName);
  }
  if (!bUnattended) {
    std::cerr << NeedsDisplayMessage(strAppName) << std::endl;
    return kExitNeedsDisplay;
  }
  return RunProcessWithoutDisplay(strAppName);
}
