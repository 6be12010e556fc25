// The answers to "zelbrun --help" and "zelbrun --version": asked as the only
// argument, they print the short usage or the version to standard output and
// end the program with exit code 0, with or without a display, before
// anything else runs. Any other command line is left to the run as before.
// No wx in here; no call throws except std::bad_alloc.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The usage: the two forms, the settings file (strSettingsPath, the one this
// user's run reads), the exit codes and where to read more.
std::string UsageText(std::string_view strAppName, std::string_view strSettingsPath);

// For argv[1] alone being "--help" or "--version": writes the answer to out
// and returns 0. Otherwise nullopt and nothing written.
std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, std::string_view strAppName,
                                     std::string_view strSettingsPath, std::ostream& out);
