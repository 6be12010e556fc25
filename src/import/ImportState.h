// CImportState: what the main dialog and the run without a display hold for
// their whole life (the two paths, the processing mark and the statistics
// database) and the operations on it: settings load, database open, imports,
// mark save and database close. No user interface in here: what an import
// needs of one comes through IImportUi.
//
// Promises:
// - ProcessLogfile counts every entry of the log that is not dated before the
//   mark, in one transaction that is committed when the import ends, also when
//   a read error ends it early (CFileException is thrown after the commit).
// - A database failure calls IImportUi::AbortOnDatabaseFailure, which does
//   not return; what the failing import counted is never committed.
// - CloseDatabase never fails and does nothing when nothing was opened.
#pragma once

#include <memory>
#include <string>

#include "datetime/DateTimeValue.h"
#include "platform/CodePage.h"
#include "store/DaoDatabase.h"

class CEnvironment;
class CHitbook;
class ILogSource;
class CSettingsStore;

// What an import needs of the user interface.
class IImportUi {
 public:
  virtual ~IImportUi() = default;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // Shows strMessage (exclamation icon, OK button) and ends the process with
  // exit code 255 without any further clean-up. Must not return (a test
  // implementation throws instead).
  [[noreturn]] virtual void AbortOnDatabaseFailure(const std::string& strMessage) = 0;
};

class CImportState {
 public:
  CImportState(IImportUi& ui, const CCodePage& codePage);
  ~CImportState();
  CImportState(const CImportState&) = delete;
  CImportState& operator=(const CImportState&) = delete;

  // Fills the two paths and the mark from the settings (or their defaults).
  // The settings store is kept for the mark writes that follow.
  void LoadSettings(CSettingsStore& settings, const CEnvironment& environment);
  // Adds one second to the mark and writes it as LastDate.
  void SaveMark();

  // Opens m_db on m_strDatabasePath; a failure aborts through the UI.
  void OpenDatabase();
  void CloseDatabase() noexcept;

  // Imports one log file. Throws CFileException on a read error and
  // std::bad_alloc when memory runs out.
  void ProcessLogfile(const std::string& strPath);
  // The import after the open: reads the log from source. ProcessLogfile's
  // caller-facing part; tests and the fuzzer hand in sources in memory.
  void ImportFrom(ILogSource& source);
  // Counts one hit of strRule (normalised in place) dated strDateText and
  // moves the mark to dtEntry. Only valid inside ProcessLogfile.
  void UpdateRule(std::string& strRule, const std::string& strDateText,
                  const DateTimeValue& dtEntry);

  std::string m_strDatabasePath;
  std::string m_strLogPath;
  DateTimeValue m_dtLastDate;
  CDaoDatabase m_db;

 private:
  void CommitImport();
  void WriteMarkOfImport();

  IImportUi& m_ui;
  CCodePage m_codePage;
  CSettingsStore* m_pSettings = nullptr;
  std::unique_ptr<CHitbook> m_pHitbook;  // the running import's hits
  long long m_nHitsOfImport = 0;
};
