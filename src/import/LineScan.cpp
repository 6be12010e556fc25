/*
 * Searches byte by byte; FindLineSpecial also leaves it the last bytes, under sixteen.
 */
#include "import/LineScan.h"

namespace {

bool IsLineSpecial(char c) { return c == '\n' || c == '\r' || c == '\0' || c == '\x1A'; }

}  // namespace

const char* FindLineSpecialPortable(const char* p, const char* pEnd) {
  while (p < pEnd && !IsLineSpecial(*p)) ++p;
  return p;
}
