/*
 * Finds the help book by deriving its name from the executable and trying a short list of folders
 * in order. HelpBookCandidates only puts the paths together; FindHelpBook checks them on disk and
 * stops at the first match.
 */
#include "app/HelpBook.h"

#include <filesystem>
#include <system_error>

#include "platform/Environment.h"

std::vector<std::string> HelpBookCandidates(const std::string& strExePath,
                                            const std::string& strInstalledDataDir) {
  namespace fs = std::filesystem;
  const std::string strBook = ProfileNameFromExecutable(strExePath) + ".htb";
  const fs::path exeDir = fs::path(strExePath).parent_path();
  std::vector<std::string> vecCandidates{
      (exeDir / strBook).string(),
      (exeDir / ".." / "share" / "zelbrun" / strBook).lexically_normal().string()};
  if (!strInstalledDataDir.empty()) {
    vecCandidates.push_back((fs::path(strInstalledDataDir) / strBook).string());
  }
  return vecCandidates;
}

std::string FindHelpBook(const std::string& strExePath, const std::string& strInstalledDataDir) {
  for (const std::string& strCandidate : HelpBookCandidates(strExePath, strInstalledDataDir)) {
    std::error_code ec;
    // With an error_code a failed lookup counts as no match, so the search moves on to the next
    // candidate.
    if (std::filesystem::is_regular_file(strCandidate, ec)) return strCandidate;
  }
  return {};
}
