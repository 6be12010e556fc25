#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/Console.h"

std::optional<int> TerminalColumns(int nFd) {
  if (!::isatty(nFd)) return std::nullopt;
  struct winsize size {};
  if (::ioctl(nFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* pszColumns = std::getenv("COLUMNS")) {
    char* pEnd = nullptr;
    const long nColumns = std::strtol(pszColumns, &pEnd, 10);
    if (pEnd != pszColumns && *pEnd == '\0' && nColumns > 0 && nColumns < 100000) {
      return static_cast<int>(nColumns);
    }
  }
  return 80;
}

SLocalTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
