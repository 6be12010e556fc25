// Helpers of the program's tests: a private folder with a statistics
// database, settings and logs, and readers for what a run left there. The
// settings are a file in the folder on POSIX and a registry key of the
// test's own on Windows.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/ImportState.h"
#include "import/ImportTestSupport.h"
#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "platform/SettingsStore.h"
#include "store/sqlite/HitbookTestSupport.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/RegistryTestSupport.h"
#endif

namespace zelbrun_test {

// Sets (or with nullptr removes) a variable of the process environment.
inline void SetProcessVariable(const char* pszName, const char* pszValue) {
#if defined(_WIN32)
  SetEnvironmentVariableA(pszName, pszValue);
#else
  if (pszValue) {
    setenv(pszName, pszValue, 1);
  } else {
    unsetenv(pszName);
  }
#endif
}

class CRunFolder {
 public:
  CRunFolder() {
    if (m_dir.empty()) throw std::runtime_error("no temporary folder");
  }
  CRunFolder(const CRunFolder&) = delete;
  CRunFolder& operator=(const CRunFolder&) = delete;

  std::filesystem::path Path(const std::string& strName) const { return m_dir / strName; }

  void CreateDatabase(const std::string& strName = "statistics.mdb") const {
    Sql(strName, "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  }
  void Sql(const std::string& strName, const std::string& strSql) const {
    sqlite3* pDb = nullptr;
    if (sqlite3_open(Path(strName).string().c_str(), &pDb) != SQLITE_OK) {
      throw std::runtime_error("open");
    }
    char* pszError = nullptr;
    const int nResult = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, &pszError);
    const std::string strError = pszError ? pszError : "";
    sqlite3_free(pszError);
    sqlite3_close(pDb);
    if (nResult != SQLITE_OK) throw std::runtime_error(strError);
  }
  // Regel -> "Count|MRU"
  std::map<std::string, std::string> Hits(const std::string& strName = "statistics.mdb") const {
    std::map<std::string, std::string> mapHits;
    for (const SHitbookRow& row : ReadHitbook(Path(strName).string())) {
      mapHits[row.strRegel] = row.strCount + "|" + row.strMru;
    }
    return mapHits;
  }
  void Write(const std::string& strName, const std::string& strText) const {
    std::ofstream(Path(strName), std::ios::binary) << strText;
  }
  std::string Read(const std::string& strName) const {
    std::ifstream in(Path(strName), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // What CSettingsStore takes for the test's settings.
  std::string SettingsPath() const {
#if defined(_WIN32)
    return m_registry.StorePath();
#else
    return Path("zelbrun.conf").string();
#endif
  }
  // Settings naming the log and the database (paths as given), and nothing
  // else.
  void WriteSettings(const std::string& strLogPath, const std::string& strDatabasePath,
                     const std::string& strLastDate = "") const {
#if defined(_WIN32)
    RegDeleteTreeA(HKEY_CURRENT_USER, (m_registry.SubKey() + "\\Settings").c_str());
    m_registry.SetText("Settings", "SievraLogPath", strLogPath);
    m_registry.SetText("Settings", "DatabasePath", strDatabasePath);
    if (!strLastDate.empty()) m_registry.SetText("Settings", "LastDate", strLastDate);
#else
    std::string strText =
        "[Settings]\nSievraLogPath=" + strLogPath + "\nDatabasePath=" + strDatabasePath + "\n";
    if (!strLastDate.empty()) strText += "LastDate=" + strLastDate + "\n";
    Write("zelbrun.conf", strText);
#endif
  }
  std::string StoredLastDate() const {
    return CSettingsStore(SettingsPath()).GetProfileString("Settings", "LastDate", "<none>");
  }
  CEnvironment Environment() const {
    return CEnvironment({"AppData=" + (m_dir / "appdata").string()});
  }

 private:
  CTempFolder m_temp;
  std::filesystem::path m_dir = m_temp.Path();
#if defined(_WIN32)
  CTestRegistryKey m_registry;
#endif
};

}  // namespace zelbrun_test
