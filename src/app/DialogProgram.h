// The split of zelbrun on POSIX: the program "zelbrun" holds the import and
// the run without a display and loads no GUI library; the dialog lives in
// the program "zelbrun-gui" (kDialogProgramName), which zelbrun starts in its
// own place, with the same command line, when a display may be there. No wx
// in here.
//
// Promises:
// - MayHaveDisplay is false only when no display can be reached the ways that
//   GTK looks for one: no X display (DISPLAY empty or unset), no Wayland
//   display (WAYLAND_DISPLAY empty or unset, no WAYLAND_SOCKET, no
//   "wayland-0" socket in XDG_RUNTIME_DIR), no GDK_BACKEND or
//   BROADWAY_DISPLAY, and no "--display" option on the command line. In any
//   other case the dialog program decides, exactly as one program would.
// - DialogProgramCandidates lists where to look, in order: beside the
//   running program (the build folder), <prefix>/libexec beside its bin
//   folder, then the install's libexec folder.
// No call throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CEnvironment;

inline constexpr std::string_view kDialogProgramName = "zelbrun-gui";

// argv as main receives it; the environment is the process's (or a test's).
bool MayHaveDisplay(const CEnvironment& environment, int argc, const char* const* argv);

std::vector<std::string> DialogProgramCandidates(const std::string& strExePath,
                                                 const std::string& strInstalledLibexecDir);

// The line written to standard error when the program is started without
// "/start" and without a display (exit code kExitNeedsDisplay).
std::string NeedsDisplayMessage(std::string_view strAppName);
