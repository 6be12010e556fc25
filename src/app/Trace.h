// A test seam: when the environment variable ZELBRUN_TRACE names a file, the
// program appends one line per event to it ("<milliseconds since the epoch>
// <event> <detail>"), so end-to-end tests can see when timers fired, what
// the file dialog was given and what help was asked for. Without the
// variable nothing is written. Failures to write are ignored; no call throws
// except std::bad_alloc.
#pragma once

#include <string_view>

void TraceEvent(std::string_view strEvent, std::string_view strDetail = {});
