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
