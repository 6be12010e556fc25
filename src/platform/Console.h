// Console: what a command-line program asks of the system around it: whether
// an output goes to a terminal and how wide that is, and the local time.
//
// Promises:
// - TerminalColumns gives the width of the terminal that nFd writes to, or
//   std::nullopt when nFd is no terminal. A terminal that reports no width
//   gives $COLUMNS when that is a positive number, else 80.
// - LocalNow (LocalClock.h) gives the local date and time.
// - No call throws except std::bad_alloc.
#pragma once

#include <optional>

#include "platform/LocalClock.h"

std::optional<int> TerminalColumns(int nFd);
