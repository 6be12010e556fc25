#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Console.h"

namespace {

// A pipe's write end as a C descriptor, and its read end.
struct SPipe {
  int nWrite = -1;
  HANDLE hRead = nullptr;
  SPipe() {
    HANDLE hWrite = nullptr;
    if (CreatePipe(&hRead, &hWrite, nullptr, 1 << 16)) {
      nWrite = _open_osfhandle(reinterpret_cast<intptr_t>(hWrite), _O_WRONLY | _O_TEXT);
    }
  }
  ~SPipe() {
    if (nWrite >= 0) _close(nWrite);
    if (hRead != nullptr) CloseHandle(hRead);
  }
  std::string ReadAll() {
    _close(nWrite);
    nWrite = -1;
    std::string strText;
    char buffer[256];
    DWORD nRead = 0;
    while (ReadFile(hRead, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0) {
      strText.append(buffer, nRead);
    }
    return strText;
  }
};

}  // namespace

// A pipe is no console: no width, and the report's bytes pass unchanged
// (the descriptor was opened in text mode, which would write "\r\n").
TEST(ConsoleWindowsTest, PipeIsNoTerminalAndGetsTheBytes) {
  SPipe pipe;
  ASSERT_GE(pipe.nWrite, 0);
  EXPECT_EQ(TerminalColumns(pipe.nWrite), std::nullopt);
  EXPECT_EQ(Utf8OutputBuffer(pipe.nWrite), nullptr);
  const std::string strText = "Regel \xC2\xB0 \xE6\x97\xA5\n2\n";
  ASSERT_EQ(_write(pipe.nWrite, strText.data(), static_cast<unsigned>(strText.size())),
            static_cast<int>(strText.size()));
  EXPECT_EQ(pipe.ReadAll(), strText);
}

TEST(ConsoleWindowsTest, LocalNowIsTheSystemsLocalTime) {
  SYSTEMTIME before{};
  GetLocalTime(&before);
  const SLocalTime now = LocalNow();
  SYSTEMTIME after{};
  GetLocalTime(&after);
  // The day may roll over between the calls: then either side matches.
  const bool bBefore = now.year == before.wYear && now.month == before.wMonth && now.day == before.wDay;
  const bool bAfter = now.year == after.wYear && now.month == after.wMonth && now.day == after.wDay;
  EXPECT_TRUE(bBefore || bAfter) << now.year << "-" << now.month << "-" << now.day;
}

// The offset of now is what the zone's bias says (the zone under Wine is
// the host's; the rules of other years are the system's to know).
TEST(ConsoleWindowsTest, UtcOffsetOfNowIsTheZonesBias) {
  TIME_ZONE_INFORMATION zone{};
  const DWORD nMode = GetTimeZoneInformation(&zone);
  ASSERT_NE(nMode, TIME_ZONE_ID_INVALID);
  LONG nBias = zone.Bias;
  if (nMode == TIME_ZONE_ID_STANDARD) nBias += zone.StandardBias;
  if (nMode == TIME_ZONE_ID_DAYLIGHT) nBias += zone.DaylightBias;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t nTicks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const auto nUnix = static_cast<std::int64_t>(nTicks / 10000000) - 11644473600;
  EXPECT_EQ(UtcOffsetAt(nUnix), -static_cast<std::int64_t>(nBias) * 60);
  EXPECT_EQ(UtcOffsetAt(-11644473600 - 1), std::nullopt);  // before 1601
}
