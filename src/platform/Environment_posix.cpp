#include <unistd.h>

#include <utility>

#include "platform/Environment.h"

extern char** environ;

CEnvironment CEnvironment::FromProcess() {
  std::vector<std::string> vecEntries;
  if (environ != nullptr) {
    for (char** ppEntry = environ; *ppEntry != nullptr; ++ppEntry)
      vecEntries.emplace_back(*ppEntry);
  }
  return CEnvironment(std::move(vecEntries));
}

std::string CEnvironment::FolderWithoutAppData() const {
  // No AppData on this system: the XDG data home holds per-user data files.
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules say.
  if (std::optional<std::string> strDataHome = Get("XDG_DATA_HOME");
      strDataHome && !strDataHome->empty() && strDataHome->front() == '/') {
    return *strDataHome;
  }
  if (std::optional<std::string> strHome = Get("HOME"); strHome && !strHome->empty()) {
    return *strHome + "/.local/share";
  }
  return std::string();
}
