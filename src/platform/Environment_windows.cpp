#include <windows.h>

#include <utility>

#include "platform/Environment.h"
#include "platform/FilePath.h"

CEnvironment CEnvironment::FromProcess() {
  std::vector<std::string> vecEntries;
  wchar_t* pBlock = GetEnvironmentStringsW();
  if (pBlock != nullptr) {
    // NUL-separated entries, ended by an empty one; the entries that begin
    // with "=" are the per-drive folders, which name no variable.
    for (const wchar_t* pEntry = pBlock; *pEntry != L'\0';) {
      const std::wstring_view strEntry(pEntry);
      vecEntries.push_back(FromWidePath(strEntry));
      pEntry += strEntry.size() + 1;
    }
    FreeEnvironmentStringsW(pBlock);
  }
  return CEnvironment(std::move(vecEntries));
}

std::string CEnvironment::FolderWithoutAppData() const {
  // Windows sets AppData for every user; without it the folder is empty, so
  // the defaults lie below the root of the current drive.
  return std::string();
}
