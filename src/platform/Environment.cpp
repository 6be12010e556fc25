/*
 * Answers lookups by scanning the stored entries from front to back, with no index. Both getters
 * hand the same scan a different name test, and AppDataFolder tries the caseless one before it
 * turns to the system's own part. The program name is worked out from argv[0] as plain text,
 * without the environment.
 */
#include "platform/Environment.h"

#include <utility>

#include "platform/AsciiCase.h"

namespace {

// Looks for the first entry whose name satisfies matches(name).
template <typename Matches>
std::optional<std::string> Find(const std::vector<std::string>& vecEntries, Matches matches) {
  for (const std::string& strEntry : vecEntries) {
    const std::size_t nEquals = strEntry.find('=');
    if (nEquals == std::string::npos) continue;
    if (matches(std::string_view(strEntry).substr(0, nEquals))) return strEntry.substr(nEquals + 1);
  }
  return std::nullopt;
}

}  // namespace

CEnvironment::CEnvironment(std::vector<std::string> vecEntries)
    : m_vecEntries(std::move(vecEntries)) {}

std::optional<std::string> CEnvironment::Get(std::string_view strName) const {
  return Find(m_vecEntries,
              [strName](std::string_view strEntryName) { return strEntryName == strName; });
}

std::optional<std::string> CEnvironment::GetNoCase(std::string_view strName) const {
  return Find(m_vecEntries, [strName](std::string_view strEntryName) {
    return EqualsNoCase(strEntryName, strName);
  });
}

std::string CEnvironment::AppDataFolder() const {
  if (std::optional<std::string> strAppData = GetNoCase("AppData")) return *strAppData;
  return FolderWithoutAppData();
}

std::string ProfileNameFromExecutable(std::string_view strArgv0) {
  // The folder goes first: in "/opt/a.b/zelbrun" the last dot belongs to a folder and would
  // otherwise cut the text there.
  const std::size_t nSeparator = strArgv0.find_last_of("/\\");
  std::string_view strName =
      nSeparator == std::string_view::npos ? strArgv0 : strArgv0.substr(nSeparator + 1);
  const std::size_t nDot = strName.rfind('.');
  // Only the last extension goes: "Zel.brun.exe" gives "Zel.brun".
  if (nDot != std::string_view::npos && nDot > 0) strName = strName.substr(0, nDot);
  return std::string(strName);
}
