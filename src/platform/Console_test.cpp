#include "platform/Console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

TEST(ConsoleTest, PipeIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(TerminalColumns(fds[1]).has_value());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ConsoleTest, TerminalGivesItsWidth) {
  int nMaster = -1;
  int nSlave = -1;
  struct winsize size {};
  size.ws_col = 57;
  size.ws_row = 20;
  ASSERT_EQ(::openpty(&nMaster, &nSlave, nullptr, nullptr, &size), 0);
  EXPECT_EQ(TerminalColumns(nSlave), 57);
  ::close(nMaster);
  ::close(nSlave);
}

TEST(ConsoleTest, LocalNowIsToday) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  const SLocalTime local = LocalNow();
  // The day may just have turned over between the two reads.
  if (local.day == tm.tm_mday) {
    EXPECT_EQ(local.year, tm.tm_year + 1900);
    EXPECT_EQ(local.month, tm.tm_mon + 1);
  }
  EXPECT_GE(local.month, 1);
  EXPECT_LE(local.month, 12);
}

// The zone's offset follows its rules at the time asked, not the time now.
TEST(ConsoleTest, UtcOffsetFollowsTheZonesRules) {
  const char* pszOld = std::getenv("TZ");
  const std::string strOld = pszOld ? pszOld : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  EXPECT_EQ(UtcOffsetAt(1104537600), 3600);  // 2005-01-01 00:00 UTC
  EXPECT_EQ(UtcOffsetAt(1120176000), 7200);  // 2005-07-01 00:00 UTC
  EXPECT_EQ(UtcOffsetAt(1111885200 - 1), 3600);  // 2005-03-27 00:59:59 UTC, before the change
  EXPECT_EQ(UtcOffsetAt(1111885200), 7200);      // 01:00 UTC, after it
  if (pszOld) {
    ::setenv("TZ", strOld.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
