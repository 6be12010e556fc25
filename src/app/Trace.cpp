/*
 * Appends a timestamped line to a file named by the environment; the variable is looked up and the
 * file opened anew at each call, so no state is kept between calls.
 */
#include "app/Trace.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Environment.h"

void TraceEvent(std::string_view strEvent, std::string_view strDetail) {
  const std::optional<std::string> strPath = CEnvironment::FromProcess().Get("ZELBRUN_TRACE");
  if (!strPath || strPath->empty()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::ofstream out(*strPath, std::ios::app | std::ios::binary);
  out << ms << ' ' << strEvent;
  if (!strDetail.empty()) out << ' ' << strDetail;
  out << '\n';
}
