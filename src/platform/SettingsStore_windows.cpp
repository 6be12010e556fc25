/*
 * Keeps settings as string values in the registry below HKEY_CURRENT_USER, one key per section,
 * and lets a change be staged and made final later. A plain write goes straight to its value and
 * is flushed. A staged write goes to a neighbour value named with a number, guarded by a named
 * mutex that its thread holds; CommitPrepared copies it to its place, DiscardPrepared removes it
 * and LeavePrepared only lets go of the mutex. ResolveLeftPrepared finds staged values whose mutex
 * is free and asks its callback, by number, whether to apply or delete them. A second mutex locks
 * the profile.
 */
#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"  // after <windows.h>: it drops two of its macros
#include "platform/WindowsError.h"

namespace {

constexpr std::string_view kRootName = "HKEY_CURRENT_USER\\";
// PrepareProfileStrings builds names with this infix and ImportNumberOf parses them, so a change
// here orphans values that are already staged.
constexpr std::string_view kImportInfix = ".import-";

// The key path below HKEY_CURRENT_USER that a store's path names.
std::string SubKeyOf(const std::string& strPath) {
  const std::string_view str(strPath);
  // The root matches in any case; a path without it is taken as already lying below
  // HKEY_CURRENT_USER.
  if (str.size() >= kRootName.size() && EqualsNoCase(str.substr(0, kRootName.size()), kRootName)) {
    return std::string(str.substr(kRootName.size()));
  }
  return strPath;
}

// An open registry key, closed when it goes.
class CRegKey {
 public:
  CRegKey() = default;
  ~CRegKey() {
    if (m_h != nullptr) RegCloseKey(m_h);
  }
  // A copy would close the same handle twice.
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  // Opens strKey below HKEY_CURRENT_USER for reading and writing, creating
  // the keys that are missing; a key that may only be read is opened for
  // reading. The Windows error code, or ERROR_SUCCESS.
  LONG Create(const std::string& strKey) {
    LONG nResult = RegCreateKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, &m_h, nullptr);
    if (nResult == ERROR_ACCESS_DENIED) {
      nResult = RegOpenKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, KEY_READ, &m_h);
    }
    // A null handle tells the destructor and callers of Get() that nothing is open.
    if (nResult != ERROR_SUCCESS) m_h = nullptr;
    return nResult;
  }
  // Unlike Create, this makes no missing key. Use an object for one successful open only: a second
  // would overwrite m_h without closing it.
  LONG Open(const std::string& strKey, REGSAM nAccess) {
    const LONG nResult = RegOpenKeyExA(HKEY_CURRENT_USER, strKey.c_str(), 0, nAccess, &m_h);
    if (nResult != ERROR_SUCCESS) m_h = nullptr;
    return nResult;
  }
  HKEY Get() const { return m_h; }

 private:
  HKEY m_h = nullptr;
};

// The value's data as text, up to its first NUL byte; false when it is
// missing or cannot be read.
bool QueryText(HKEY hKey, const std::string& strName, std::string& strText) {
  DWORD nSize = 0;
  // The call without a buffer only asks for the size. If the value grows before the next call,
  // ERROR_MORE_DATA brings the new size and the loop tries again.
  LONG nResult = RegQueryValueExA(hKey, strName.c_str(), nullptr, nullptr, nullptr, &nSize);
  std::string strData;
  while (nResult == ERROR_SUCCESS || nResult == ERROR_MORE_DATA) {
    strData.resize(nSize);
    nResult = RegQueryValueExA(hKey, strName.c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE*>(strData.data()), &nSize);
    if (nResult == ERROR_SUCCESS) {
      strData.resize(nSize);
      // The value's type is not looked at, and data without a NUL is taken whole, since find then
      // gives npos.
      strText = strData.substr(0, strData.find('\0'));
      return true;
    }
  }
  return false;
}

LONG SetText(HKEY hKey, const std::string& strName, std::string_view strValue) {
  const std::string strData(strValue);  // with its terminating NUL
  // The size counts the NUL: "old" is stored as 4 bytes.
  return RegSetValueExA(hKey, strName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(strData.c_str()),
                        static_cast<DWORD>(strData.size() + 1));
}

// A section must be a single key level, because ResolveLeftPrepared looks only at the direct
// subkeys of the profile. A NUL would cut a name or value short at the C-string calls. The longest
// value accepted is 0x100000 - 1 = 1048575 bytes.
bool CanHoldValue(std::string_view strSection, std::string_view strEntry,
                  std::string_view strValue) {
  return !strSection.empty() && !strEntry.empty() &&
         strSection.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos &&
         strEntry.find('\0') == std::string_view::npos &&
         strValue.find('\0') == std::string_view::npos && strValue.size() < 0x100000;
}

// "<entry>.import-<number>": the number, when strName is a prepared value.
bool ImportNumberOf(std::string_view strName, std::string& strEntry, std::uint64_t& nNumber) {
  // The last infix counts: "LastDate.import-7" has it at 8, giving the entry "LastDate" and the
  // number 7, while "a.import-1.import-2" gives "a.import-1" and 2.
  const std::size_t nInfix = strName.rfind(kImportInfix);
  if (nInfix == std::string_view::npos || nInfix == 0) return false;
  const std::string_view strDigits = strName.substr(nInfix + kImportInfix.size());
  if (strDigits.empty() || strDigits.size() > 19) return false;
  nNumber = 0;
  for (const char ch : strDigits) {
    // One character that is no digit makes it an ordinary value, which ResolveLeftPrepared then
    // leaves alone.
    if (!IsAsciiDigit(ch)) return false;
    nNumber = nNumber * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  strEntry = std::string(strName.substr(0, nInfix));
  return true;
}

// The name of the mutex that a live process holds while its prepared value
// is pending ("\" may not appear in a mutex name).
std::string MutexName(const std::string& strSubKey, const std::string& strSection,
                      const std::string& strName) {
  std::string strMutex = "Local\\Zelbrun-settings/" + strSubKey + "/" + strSection + "/" + strName;
  // Starts behind the six characters of "Local\", whose backslash must stay as the namespace
  // separator.
  for (std::size_t i = 6; i < strMutex.size(); ++i) {
    if (strMutex[i] == '\\') strMutex[i] = '/';
  }
  return strMutex;
}

// Takes the named mutex when no live process holds it: a killed process's
// mutex is abandoned and free. nullptr when a live process holds it.
HANDLE TakeMutexIfFree(const std::string& strName) {
  const HANDLE hMutex = CreateMutexA(nullptr, FALSE, strName.c_str());
  if (hMutex == nullptr) return nullptr;
  // A wait of 0 only tests and never blocks. A mutex can be taken again by the thread that already
  // holds it, so this cannot tell a caller's own mutex from a free one.
  const DWORD nWait = WaitForSingleObject(hMutex, 0);
  if (nWait == WAIT_OBJECT_0 || nWait == WAIT_ABANDONED) return hMutex;
  CloseHandle(hMutex);
  return nullptr;
}

void ReleaseHeldMutex(void* hMutex) {
  if (hMutex == nullptr) return;
  // Ownership belongs to the thread, so this must run on the thread that took the mutex. Closing
  // the handle alone would not give the mutex up.
  ReleaseMutex(static_cast<HANDLE>(hMutex));
  CloseHandle(static_cast<HANDLE>(hMutex));
}

}  // namespace

CSettingsStore::CSettingsStore(std::string strFilePath) : m_strFilePath(std::move(strFilePath)) {}

CSettingsStore::~CSettingsStore() {
  // What is still staged at destruction counts as abandoned; call CommitPrepared or LeavePrepared
  // before if it must survive.
  DiscardPrepared();
  UnlockProfile();
}

std::string CSettingsStore::FilePath(const CEnvironment&, std::string_view strVendor,
                                     std::string_view strProfile) {
  std::string strPath(kRootName);
  strPath.append("Software\\").append(strVendor).append("\\").append(strProfile);
  return strPath;
}

std::string CSettingsStore::GetProfileString(std::string_view strSection, std::string_view strEntry,
                                             std::string_view strDefault) const {
  CRegKey key;
  // Even a read creates the missing section key. The default comes back when the key cannot be
  // opened or the value is missing, but a stored empty text is returned as empty.
  if (key.Create(SubKeyOf(m_strFilePath) + "\\" + std::string(strSection)) != ERROR_SUCCESS) {
    return std::string(strDefault);
  }
  std::string strText;
  if (!QueryText(key.Get(), std::string(strEntry), strText)) return std::string(strDefault);
  return strText;
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue) {
  std::string strError;
  return WriteProfileString(strSection, strEntry, strValue, strError);
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue, std::string& strError) {
  if (!CanHoldValue(strSection, strEntry, strValue)) {
    strError = "the value cannot be written in the registry";
    return false;
  }
  CRegKey key;
  LONG nResult = key.Create(SubKeyOf(m_strFilePath) + "\\" + std::string(strSection));
  if (nResult == ERROR_SUCCESS) nResult = SetText(key.Get(), std::string(strEntry), strValue);
  // Success is reported only after the flush, so a true result means the change was handed to the
  // disk and not just to the registry's cache.
  if (nResult == ERROR_SUCCESS) nResult = RegFlushKey(key.Get());
  if (nResult != ERROR_SUCCESS) {
    strError = WindowsErrorText(static_cast<unsigned long>(nResult));
    return false;
  }
  return true;
}

// The settings are in the registry, so there is no file whose text could be given.
std::optional<std::string> CSettingsStore::FileText() const { return std::nullopt; }

std::string CSettingsStore::CheckReadable() const {
  CRegKey key;
  const LONG nResult = key.Open(SubKeyOf(m_strFilePath), KEY_READ);
  // An empty result means no problem; a profile key that does not exist yet counts as readable,
  // and Open does not create it.
  if (nResult == ERROR_SUCCESS || nResult == ERROR_FILE_NOT_FOUND) return std::string();
  return WindowsErrorText(static_cast<unsigned long>(nResult));
}

bool CSettingsStore::PrepareProfileString(std::string_view strSection, std::string_view strEntry,
                                          std::string_view strValue, std::uint64_t nNumber,
                                          std::string& strError) {
  return PrepareProfileStrings(strSection, {{strEntry, strValue}}, nNumber, strError);
}

bool CSettingsStore::PrepareProfileStrings(std::string_view strSection,
                                           const std::vector<SValue>& vecValues,
                                           std::uint64_t nNumber, std::string& strError) {
  // A store holds one staged set at a time: a new one drops the old, even if the checks below then
  // refuse it.
  DiscardPrepared();
  // All values are checked before the first is written, so a bad one leaves no part of the set in
  // the registry.
  for (const SValue& value : vecValues) {
    if (!CanHoldValue(strSection, value.strEntry, value.strValue)) {
      strError = "the value cannot be written in the registry";
      return false;
    }
  }
  // Each value is prepared beside its place under the same number; the next
  // run puts every one of that number in place, or none.
  const std::string strSubKey = SubKeyOf(m_strFilePath);
  for (const SValue& value : vecValues) {
    SPreparedValue prepared;
    prepared.strSection = std::string(strSection);
    prepared.strEntry = std::string(value.strEntry);
    // Entry "LastDate" with number 7 is staged as "LastDate.import-7".
    prepared.strName = prepared.strEntry + std::string(kImportInfix) + std::to_string(nNumber);
    prepared.strValue = std::string(value.strValue);
    // The mutex first: another process never sees the value without it.
    prepared.hMutex = TakeMutexIfFree(MutexName(strSubKey, prepared.strSection, prepared.strName));
    if (prepared.hMutex == nullptr) {
      DiscardPrepared();
      strError = "another run is saving the same processing mark";
      return false;
    }
    CRegKey key;
    LONG nResult = key.Create(strSubKey + "\\" + prepared.strSection);
    if (nResult == ERROR_SUCCESS) nResult = SetText(key.Get(), prepared.strName, prepared.strValue);
    if (nResult == ERROR_SUCCESS) nResult = RegFlushKey(key.Get());
    if (nResult != ERROR_SUCCESS) {
      // The value may have been written before the flush failed. It is not in m_vecPrepared yet,
      // so DiscardPrepared would miss both it and its mutex.
      if (key.Get() != nullptr) RegDeleteValueA(key.Get(), prepared.strName.c_str());
      ReleaseHeldMutex(prepared.hMutex);
      DiscardPrepared();
      strError = WindowsErrorText(static_cast<unsigned long>(nResult));
      return false;
    }
    m_vecPrepared.push_back(std::move(prepared));
  }
  return true;
}

bool CSettingsStore::CommitPrepared(std::string& strError) {
  if (m_vecPrepared.empty()) {
    strError = "nothing was prepared";
    return false;
  }
  // The list is emptied first, so that a later DiscardPrepared or the destructor cannot delete a
  // staged value that a failed commit leaves behind.
  std::vector<SPreparedValue> vecPrepared = std::exchange(m_vecPrepared, {});
  LONG nFirstError = ERROR_SUCCESS;
  // A failure does not stop the loop: the other values are still put in place, and the first error
  // is the one reported.
  for (const SPreparedValue& prepared : vecPrepared) {
    CRegKey key;
    LONG nResult = key.Create(SubKeyOf(m_strFilePath) + "\\" + prepared.strSection);
    if (nResult == ERROR_SUCCESS) {
      nResult = SetText(key.Get(), prepared.strEntry, prepared.strValue);
    }
    if (nResult == ERROR_SUCCESS) nResult = RegFlushKey(key.Get());
    if (nResult == ERROR_SUCCESS) {
      // Deleted only once the real value is flushed. A process killed between the two leaves both,
      // and ResolveLeftPrepared can repeat the copy with the same result.
      RegDeleteValueA(key.Get(), prepared.strName.c_str());
      RegFlushKey(key.Get());
    } else if (nFirstError == ERROR_SUCCESS) {
      // The prepared value stays: the next run finds it and decides.
      nFirstError = nResult;
    }
    ReleaseHeldMutex(prepared.hMutex);
  }
  if (nFirstError != ERROR_SUCCESS) {
    strError = WindowsErrorText(static_cast<unsigned long>(nFirstError));
    return false;
  }
  return true;
}

void CSettingsStore::DiscardPrepared() noexcept {
  for (const SPreparedValue& prepared : m_vecPrepared) {
    CRegKey key;
    // Open rather than Create: discarding must not bring a missing section key into being.
    if (key.Open(SubKeyOf(m_strFilePath) + "\\" + prepared.strSection, KEY_SET_VALUE) ==
        ERROR_SUCCESS) {
      RegDeleteValueA(key.Get(), prepared.strName.c_str());
    }
    // Released after the deletion, so no other process finds the value with its mutex free.
    ReleaseHeldMutex(prepared.hMutex);
  }
  m_vecPrepared.clear();
}

// Gives up the mutexes but keeps the staged values, which hands the decision to a later
// ResolveLeftPrepared.
void CSettingsStore::LeavePrepared() noexcept {
  for (const SPreparedValue& prepared : m_vecPrepared) ReleaseHeldMutex(prepared.hMutex);
  m_vecPrepared.clear();
}

bool CSettingsStore::LockProfile(std::string& strError) {
  // Repeated calls do not nest: one UnlockProfile releases the lock however often this was called.
  if (m_hProfileMutex != nullptr) return true;
  const HANDLE hMutex =
      CreateMutexA(nullptr, FALSE, MutexName(SubKeyOf(m_strFilePath), "", "profile").c_str());
  if (hMutex == nullptr) {
    strError = "cannot make the profile lock: " + WindowsErrorText(GetLastError());
    return false;
  }
  // A mutex whose holder was killed is abandoned: the wait takes it over.
  const DWORD nWait = WaitForSingleObject(hMutex, INFINITE);
  if (nWait != WAIT_OBJECT_0 && nWait != WAIT_ABANDONED) {
    strError = "cannot take the profile lock: " + WindowsErrorText(GetLastError());
    CloseHandle(hMutex);
    return false;
  }
  m_hProfileMutex = hMutex;
  return true;
}

void CSettingsStore::UnlockProfile() noexcept {
  // A null handle is ignored, so unlocking without a lock does nothing.
  ReleaseHeldMutex(m_hProfileMutex);
  m_hProfileMutex = nullptr;
}

// Applies or deletes the staged values that no live process guards. True when at least one was put
// in place; deletions alone give false, as does a profile key that cannot be opened.
bool CSettingsStore::ResolveLeftPrepared(const std::function<bool(std::uint64_t)>& fnCommitted) {
  const std::string strSubKey = SubKeyOf(m_strFilePath);
  std::vector<std::string> vecSections;
  {
    CRegKey profile;
    if (profile.Open(strSubKey, KEY_READ) != ERROR_SUCCESS) return false;
    // A key name has at most 255 characters, plus the NUL.
    char szName[256];
    for (DWORD i = 0;; ++i) {
      DWORD nLength = sizeof szName;
      if (RegEnumKeyExA(profile.Get(), i, szName, &nLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      vecSections.emplace_back(szName, nLength);
    }
  }
  bool bPutInPlace = false;
  for (const std::string& strSection : vecSections) {
    CRegKey key;
    if (key.Open(strSubKey + "\\" + strSection, KEY_READ | KEY_WRITE) != ERROR_SUCCESS) continue;
    // The names are collected first, because adding or deleting values during the enumeration
    // would shift its indexes.
    std::vector<std::string> vecNames;
    // A value name has at most 16383 characters, plus the NUL.
    char szName[16384];
    for (DWORD i = 0;; ++i) {
      DWORD nLength = sizeof szName;
      if (RegEnumValueA(key.Get(), i, szName, &nLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      vecNames.emplace_back(szName, nLength);
    }
    for (const std::string& strName : vecNames) {
      std::string strEntry;
      std::uint64_t nNumber = 0;
      if (!ImportNumberOf(strName, strEntry, nNumber)) continue;
      // The mutex alone would not protect these: this thread holds it already and would simply
      // take it again.
      const bool bOwn = std::any_of(m_vecPrepared.begin(), m_vecPrepared.end(),
                                    [&](const SPreparedValue& prepared) {
                                      return EqualsNoCase(strSection, prepared.strSection) &&
                                             EqualsNoCase(strName, prepared.strName);
                                    });
      if (bOwn) continue;  // this store's own, still pending
      const HANDLE hMutex = TakeMutexIfFree(MutexName(strSubKey, strSection, strName));
      if (hMutex == nullptr) continue;  // a live process's pending mark
      // Frees the mutex on each way out of this round, including the continue after a failed copy.
      struct SRelease {
        HANDLE h;
        ~SRelease() { ReleaseHeldMutex(h); }
      } release{hMutex};
      // The owner may have finished between the enumeration and the taking of the mutex. The
      // staged value is then gone, QueryText fails and nothing is overwritten.
      if (fnCommitted(nNumber)) {
        std::string strValue;
        // A copy that fails leaves the prepared value for the next run.
        if (!QueryText(key.Get(), strName, strValue) ||
            SetText(key.Get(), strEntry, strValue) != ERROR_SUCCESS ||
            RegFlushKey(key.Get()) != ERROR_SUCCESS)
          continue;
        bPutInPlace = true;
      }
      // Reached after a successful copy and also when the number was not committed, where the
      // staged text is dropped and the entry keeps its old one.
      RegDeleteValueA(key.Get(), strName.c_str());
      RegFlushKey(key.Get());
    }
  }
  return bPutInPlace;
}
