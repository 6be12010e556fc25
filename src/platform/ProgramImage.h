// The running program's image on POSIX: where its executable lies, and
// replacing the process by another program (same process id, environment and
// open files), so that a small program can hand its command line on to a
// larger one that lies beside it.
//
// Promises: no call throws except std::bad_alloc. ReplaceProcessImage returns
// only when the new program could not be started, with the errno of the
// failure.
#pragma once

#include <string>

// The full path of the running executable (/proc/self/exe); empty when the
// system does not tell.
std::string OwnExecutablePath();

// True for a regular file that this process may execute.
bool IsExecutableFile(const std::string& strPath);

// Runs the program strPath in place of this process with argv exactly as
// given (argv[0] included, ended by nullptr). Returns errno on failure.
int ReplaceProcessImage(const std::string& strPath, char* const* argv);
