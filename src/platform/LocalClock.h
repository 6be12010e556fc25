// LocalClock: the local date and time of the system clock (on POSIX the TZ
// rules apply; on Windows the system's time zone). No call throws.
#pragma once

#include <cstdint>
#include <optional>

struct SLocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

SLocalTime LocalNow();

// The local zone's offset from UTC, in seconds east, at the Unix time nUnix;
// nullopt when the system cannot tell (on Windows: before 1601).
std::optional<std::int64_t> UtcOffsetAt(std::int64_t nUnix);
