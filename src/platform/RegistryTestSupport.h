// Test support for Windows (header only, never part of the library): a key of
// its own below HKEY_CURRENT_USER\Software\ZelbrunTest for each test, removed
// with all it holds when the object dies, and its values read and written
// with the registry API directly, as another program would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

namespace zelbrun_test {

class CTestRegistryKey {
 public:
  CTestRegistryKey() {
    std::random_device random;
    m_strSubKey = "Software\\ZelbrunTest\\" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(random());
  }
  ~CTestRegistryKey() { RegDeleteTreeA(HKEY_CURRENT_USER, m_strSubKey.c_str()); }
  CTestRegistryKey(const CTestRegistryKey&) = delete;
  CTestRegistryKey& operator=(const CTestRegistryKey&) = delete;

  // The path that CSettingsStore takes.
  std::string StorePath() const { return "HKEY_CURRENT_USER\\" + m_strSubKey; }
  const std::string& SubKey() const { return m_strSubKey; }

  bool KeyExists(const std::string& strSection) const {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (m_strSubKey + "\\" + strSection).c_str(), 0, KEY_READ,
                      &hKey) != ERROR_SUCCESS)
      return false;
    RegCloseKey(hKey);
    return true;
  }

  // Stores the bytes as they are, with the given type.
  void Set(const std::string& strSection, const std::string& strName, DWORD nType,
           const std::string& strBytes) const {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (m_strSubKey + "\\" + strSection).c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(hKey, strName.c_str(), 0, nType,
                             reinterpret_cast<const BYTE*>(strBytes.data()),
                             static_cast<DWORD>(strBytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
  // A REG_SZ value as a program writes it (NUL counted).
  void SetText(const std::string& strSection, const std::string& strName,
               const std::string& strText) const {
    Set(strSection, strName, REG_SZ, std::string(strText.c_str(), strText.size() + 1));
  }

  // The value's type and raw bytes; false when it is missing.
  bool Get(const std::string& strSection, const std::string& strName, DWORD& nType,
           std::string& strBytes) const {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (m_strSubKey + "\\" + strSection).c_str(), 0, KEY_READ,
                      &hKey) != ERROR_SUCCESS)
      return false;
    DWORD nSize = 0;
    LONG nResult = RegQueryValueExA(hKey, strName.c_str(), nullptr, &nType, nullptr, &nSize);
    if (nResult == ERROR_SUCCESS) {
      strBytes.assign(nSize, '\0');
      nResult = RegQueryValueExA(hKey, strName.c_str(), nullptr, &nType,
                                 reinterpret_cast<BYTE*>(strBytes.data()), &nSize);
      strBytes.resize(nSize);
    }
    RegCloseKey(hKey);
    return nResult == ERROR_SUCCESS;
  }

  // The names of a section's values, in the registry's order.
  std::vector<std::string> ValueNames(const std::string& strSection) const {
    std::vector<std::string> vecNames;
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, (m_strSubKey + "\\" + strSection).c_str(), 0, KEY_READ,
                      &hKey) != ERROR_SUCCESS)
      return vecNames;
    char szName[1024];
    for (DWORD i = 0;; ++i) {
      DWORD nLength = sizeof szName;
      if (RegEnumValueA(hKey, i, szName, &nLength, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      vecNames.emplace_back(szName, nLength);
    }
    RegCloseKey(hKey);
    return vecNames;
  }

 private:
  std::string m_strSubKey;
};

}  // namespace zelbrun_test
