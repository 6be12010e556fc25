/*
 * Converts Unix times with localtime_r, whose years count from 1900 and months from 0; tm_gmtoff
 * is already in seconds east of UTC.
 */
#include <ctime>

#include "platform/LocalClock.h"

SLocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::optional<std::int64_t> UtcOffsetAt(std::int64_t nUnix) {
  const auto t = static_cast<std::time_t>(nUnix);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  return static_cast<std::int64_t>(tm.tm_gmtoff);
}
