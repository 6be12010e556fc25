#include "app/Trace.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

void TraceEvent(std::string_view strEvent, std::string_view strDetail) {
  const char* pszPath = std::getenv("ZELBRUN_TRACE");
  if (pszPath == nullptr || *pszPath == '\0') return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::ofstream out(pszPath, std::ios::app | std::ios::binary);
  out << ms << ' ' << strEvent;
  if (!strDetail.empty()) out << ' ' << strDetail;
  out << '\n';
}
