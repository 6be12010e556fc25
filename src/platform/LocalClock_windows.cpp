/*
 * Reads the local time from Windows and derives a zone offset by converting one instant to local
 * time and subtracting the two tick counts.
 */
#include <windows.h>

#include "platform/LocalClock.h"

SLocalTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::optional<std::int64_t> UtcOffsetAt(std::int64_t nUnix) {
  // FILETIME counts 100 ns from 1601-01-01 UTC.
  constexpr std::int64_t kUnixEpoch = 11644473600;
  if (nUnix < -kUnixEpoch || nUnix > 900000000000) return std::nullopt;
  // The range check keeps the sum from being negative and the ticks below the signed limit: at
  // most about 9.12e18 of 9.22e18.
  const auto nTicks = static_cast<std::uint64_t>(nUnix + kUnixEpoch) * 10000000u;
  const FILETIME utcFile{static_cast<DWORD>(nTicks), static_cast<DWORD>(nTicks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME localFile{};
  if (!FileTimeToSystemTime(&utcFile, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localFile)) {
    return std::nullopt;
  }
  const std::uint64_t nLocal =
      (static_cast<std::uint64_t>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
  // Signed, so that zones west of UTC come out negative.
  return (static_cast<std::int64_t>(nLocal) - static_cast<std::int64_t>(nTicks)) / 10000000;
}
