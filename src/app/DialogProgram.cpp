/*
 * Judges whether a display may be there, lists the paths where the dialog program may lie, and
 * words the message for a start without a display. The judgement looks at environment variables,
 * one path on disk and the arguments, and connects to nothing, so true means possible and not
 * proven. The candidate paths are only put together here, without a look at the disk.
 */
#include "app/DialogProgram.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/Environment.h"

namespace {

bool IsSetAndNotEmpty(const CEnvironment& environment, std::string_view strName) {
  const std::optional<std::string> strValue = environment.Get(strName);
  return strValue && !strValue->empty();
}

}  // namespace

bool MayHaveDisplay(const CEnvironment& environment, int argc, const char* const* argv) {
  if (IsSetAndNotEmpty(environment, "DISPLAY") || IsSetAndNotEmpty(environment, "WAYLAND_DISPLAY"))
    return true;
  // Set at all, these choose or hand over a display by other means.
  for (const std::string_view strName : {"WAYLAND_SOCKET", "GDK_BACKEND", "BROADWAY_DISPLAY"}) {
    // Only the presence of a value is asked here, so an empty one counts too, unlike with DISPLAY
    // above.
    if (environment.Get(strName)) return true;
  }
  // Without WAYLAND_DISPLAY the Wayland client library connects to the
  // compositor's default socket.
  if (const std::optional<std::string> strRuntimeDir = environment.Get("XDG_RUNTIME_DIR");
      strRuntimeDir && !strRuntimeDir->empty()) {
    std::error_code error;
    // With an error_code a failed lookup does not throw but gives false, and the search goes on to
    // the arguments.
    if (std::filesystem::exists(std::filesystem::path(*strRuntimeDir) / "wayland-0", error))
      return true;
  }
  // GTK takes "--display NAME" and "--display=NAME" from the command line.
  for (int i = 1; i < argc; ++i) {
    // The prefix test covers both forms at once, so the value after "--display" need not be
    // parsed.
    if (argv[i] != nullptr && std::string_view(argv[i]).starts_with("--display")) return true;
  }
  return false;
}

std::vector<std::string> DialogProgramCandidates(const std::string& strExePath,
                                                 const std::string& strInstalledLibexecDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> vecCandidates;
  if (!strExePath.empty()) {
    const fs::path exeDir = fs::path(strExePath).parent_path();
    vecCandidates.push_back((exeDir / kDialogProgramName).string());
    // lexically_normal folds the ".." as text, without the disk: /opt/z/bin/../libexec becomes
    // /opt/z/libexec.
    vecCandidates.push_back(
        (exeDir / ".." / "libexec" / kDialogProgramName).lexically_normal().string());
  }
  if (!strInstalledLibexecDir.empty()) {
    vecCandidates.push_back((fs::path(strInstalledLibexecDir) / kDialogProgramName).string());
  }
  return vecCandidates;
}

std::string NeedsDisplayMessage(std::string_view strAppName) {
  std::string strMessage(strAppName);
  strMessage +=
      ": this program needs a display (set DISPLAY or WAYLAND_DISPLAY); without one, run it as \"";
  strMessage += strAppName;
  strMessage += " /start\" for the unattended import.";
  return strMessage;
}
