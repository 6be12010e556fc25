// How the command line chooses the run: only the first argument counts, and it
// selects the unattended run when it is exactly "/start" (byte for byte, so
// letter case matters). Every other argument is ignored. No call throws.
#pragma once

// argv as main receives it (argv[0] is the program); argc may be 0.
bool IsUnattendedRun(int argc, const char* const* argv);
