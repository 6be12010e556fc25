#include "platform/Console.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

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
