// Console: what a command-line program asks of the system around it: whether
// an output goes to a terminal and how wide that is, and the local time.
//
// Promises:
// - TerminalColumns gives the width of the terminal that nFd writes to, or
//   std::nullopt when nFd is no terminal. A terminal that reports no width
//   gives $COLUMNS when that is a positive number, else 80.
// - LocalNow gives the local date and time of the system clock (TZ applies).
// - No call throws except std::bad_alloc.
#pragma once

#include <optional>

std::optional<int> TerminalColumns(int nFd);

struct SLocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

SLocalTime LocalNow();
