// CImportDlg: Zelbrun's one window, the modal main dialog. It holds the
// import state for its whole life: the constructor loads the settings,
// ShowModal opens the database before the window appears (a failure shows a
// message box and ends the process with exit code 255), every import runs
// under the wait cursor, and the destructor saves the mark and closes the
// database, however the dialog ended. The dialog never changes after it has
// appeared. A read error, exhausted memory, or settings that cannot be read
// or cannot take an import's mark (nothing of that import is counted) are
// reported in a message box and the dialog goes on; the rest of that handler
// is skipped. With unreadable settings the database is not opened at all.
#pragma once

#include <wx/dialog.h>
#include <wx/icon.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>

#include "import/ImportState.h"
#include "platform/CodePage.h"

class CEnvironment;
class CSettingsStore;
class IHelpViewer;
class wxButton;
class wxCommandEvent;
class wxKeyEvent;
class wxTimerEvent;

// What a run gives the dialog: the settings, the code page, how to find and
// show help, and whether the run is unattended. All of it outlives the dialog.
struct SImportDlgContext {
  CSettingsStore& settings;
  const CEnvironment& environment;
  CCodePage codePage;
  IHelpViewer& helpViewer;
  std::string strExePath;           // for the help book's name and place
  std::string strInstalledDataDir;  // where an install keeps the help book
  bool bUnattended = false;
};

class CImportDlg : public wxDialog, private IImportUi {
 public:
  explicit CImportDlg(const SImportDlgContext& context, wxWindow* pParent = nullptr);
  ~CImportDlg() override;

  // Initialises (OnInitDialog), centres and runs the dialog until it ends.
  int ShowModal() override;

  // 124 when the close timer ended the unattended run, else 0.
  int GetExitCode() const { return m_nExitCode; }
  CImportState& GetImportState() { return m_state; }

 private:
  void OnInitDialog();
  void OnReadLogfile(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnHelp();
  void OnCharHook(wxKeyEvent& event);

  // Ends the unattended run (exit code 124) unless a nested modal loop runs.
  void EndByCloseTimer();
  // Runs fnShow, which runs a modal loop of its own, and ends the dialog
  // afterwards when the close timer fired meanwhile.
  int RunNested(const std::function<int()>& fnShow);
  // Runs one import; false when it left by an exception (already reported).
  // Imports the chosen log, or without one the log that the settings name.
  bool Import(const std::optional<std::string>& strChosenPath);

  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  // Shows the message (exclamation icon) and ends the process with exit code
  // 255 at once: the dialog's clean-up, and so the mark save, is skipped.
  [[noreturn]] void ExitOnDatabaseFailure(const std::string& strMessage);

  wxIcon m_hIcon;        // IDR_MAINFRAME
  CImportState m_state;  // m_strDatabasePath, m_strLogPath, m_dtLastDate, m_db

  SImportDlgContext m_context;
  wxTimer m_timerImport;
  wxTimer m_timerClose;
  int m_nExitCode = 0;
  int m_nNestedModal = 0;
  bool m_bEndPending = false;
};
