/*
 * Finds a terminal's width from the descriptor, then COLUMNS, then a default, and leaves output
 * unbuffered by this layer.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Console.h"

std::optional<int> TerminalColumns(int nFd) {
  if (!::isatty(nFd)) return std::nullopt;
  struct winsize size {};
  if (::ioctl(nFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* pszColumns = std::getenv("COLUMNS")) {
    char* pEnd = nullptr;
    const long nColumns = std::strtol(pszColumns, &pEnd, 10);
    // The whole value must be a number from 1 to 99999; "120x" gives 80.
    if (pEnd != pszColumns && *pEnd == '\0' && nColumns > 0 && nColumns < 100000) {
      return static_cast<int>(nColumns);
    }
  }
  return 80;
}

std::streambuf* Utf8OutputBuffer(int /*nFd*/) { return nullptr; }
