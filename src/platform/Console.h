// Console: what a command-line program asks of the system around it: whether
// an output goes to a terminal and how wide that is, and the local time.
//
// Promises:
// - TerminalColumns gives the width of the terminal that nFd writes to, or
//   std::nullopt when nFd is no terminal. A terminal that reports no width
//   gives $COLUMNS when that is a positive number, else 80.
// - LocalNow (LocalClock.h) gives the local date and time.
// - Utf8OutputBuffer prepares nFd (standard output or error) for UTF-8 text.
//   On Windows a console gets it as characters (UTF-16, whatever the
//   console's code page), through the buffer returned; a file or a pipe gets
//   the bytes unchanged ("\n" stays "\n") and the result is null. On POSIX
//   the bytes always pass unchanged and the result is null. The buffer lives
//   as long as the program.
// - No call throws except std::bad_alloc.
#pragma once

#include <optional>
#include <streambuf>

#include "platform/LocalClock.h"

std::optional<int> TerminalColumns(int nFd);
std::streambuf* Utf8OutputBuffer(int nFd);
