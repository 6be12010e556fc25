#include "app/ImportDlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/AppIcon.h"
#include "app/HelpBook.h"
#include "app/HelpViewer.h"
#include "app/LogfileChoice.h"
#include "app/MessageBox.h"
#include "app/Trace.h"
#include "app/UnattendedRun.h"
#include "import/LogReader.h"
#include "resource.h"

namespace {

constexpr int kTimerInterval = 1000;  // ms, both timers
constexpr const char* kNotice = "Counts the hits of the Sievra filter rules. Press F1 for help.";

// Texts of the program are bytes; show them as UTF-8, else byte for byte.
// On Windows they are in the ANSI code page.
wxString ToWx(const std::string& str) {
#if defined(__WXMSW__)
  return wxString(str.c_str(), wxConvLibc, str.size());
#else
  wxString strWx = wxString::FromUTF8(str.c_str(), str.size());
  if (strWx.empty() && !str.empty()) strWx = wxString(str.c_str(), wxConvISO8859_1, str.size());
  return strWx;
#endif
}

}  // namespace

CImportDlg::CImportDlg(const SImportDlgContext& context, wxWindow* pParent)
    : wxDialog(pParent, IDD_IMPORT_DIALOG, "Zelbrun", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_hIcon(ProgramIcon(32)),
      m_state(*this, context.codePage),
      m_context(context),
      m_timerImport(this, ID_TIMER_IMPORT),
      m_timerClose(this, ID_TIMER_CLOSE) {
  // The template, in dialog units and in tab order: "Close" first, so it has
  // the focus at the start; neither button is the default one.
  const auto At = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto Size = [this](int cx, int cy) { return ConvertDialogToPixels(wxSize(cx, cy)); };
  new wxButton(this, wxID_CANCEL, "Close", At(93, 95), Size(64, 14));
  new wxButton(this, IDC_READ_LOGFILE, "Read Logfile ...", At(7, 7), Size(64, 14));
  new wxStaticBitmap(this, wxID_ANY, m_hIcon, At(11, 53));
  new wxStaticText(this, wxID_ANY, "Zelbrun Version 1.0", At(40, 46), Size(108, 8),
                   wxST_NO_AUTORESIZE);
  new wxStaticText(this, wxID_ANY, kNotice, At(40, 61), Size(110, 20), wxST_NO_AUTORESIZE);
  SetClientSize(Size(164, 116));

  Bind(wxEVT_BUTTON, &CImportDlg::OnReadLogfile, this, IDC_READ_LOGFILE);
  Bind(wxEVT_TIMER, &CImportDlg::OnTimer, this);
  Bind(wxEVT_CHAR_HOOK, &CImportDlg::OnCharHook, this);

  m_state.LoadSettings(m_context.settings, m_context.environment);
}

CImportDlg::~CImportDlg() {
  m_timerImport.Stop();
  m_timerClose.Stop();
  // Each import saved its mark with its commit; the end adds nothing, so it
  // never writes over the mark of a run that imported meanwhile.
  m_state.CloseDatabase();
  TraceEvent("end", std::to_string(m_nExitCode));
}

int CImportDlg::ShowModal() {
  OnInitDialog();
  CentreOnScreen();
  return wxDialog::ShowModal();
}

void CImportDlg::OnInitDialog() {
  wxIconBundle icons(m_hIcon);
  icons.AddIcon(ProgramIcon(16));
  SetIcons(icons);

  // Settings that cannot be read name no database to trust; every import
  // then reports them instead.
  if (m_state.SettingsProblem().empty()) {
    try {
      m_state.OpenDatabase();
    } catch (const CDatabaseFailure& failure) {
      ExitOnDatabaseFailure(failure.m_strMessage);
    }
  }
  TraceEvent("init", m_context.bUnattended ? "unattended" : "interactive");
  if (m_context.bUnattended) m_timerImport.Start(kTimerInterval);
  FindWindow(wxID_CANCEL)->SetFocus();
  // Control rectangles in pixels, in tab order (1 = "Close" ... 5 = the notice).
  int nControl = 0;
  for (const wxWindow* pChild : GetChildren()) {
    const wxRect rect = pChild->GetRect();
    TraceEvent("control", std::to_string(++nControl) + " " + std::to_string(rect.x) + " " +
                              std::to_string(rect.y) + " " + std::to_string(rect.width) + " " +
                              std::to_string(rect.height));
  }
}

void CImportDlg::OnReadLogfile(wxCommandEvent&) {
  const SLogfileDialogSetup setup = LogfileDialogSetup(m_state.GetLogPath(), m_context.codePage);
  TraceEvent("filedialog", setup.strFolder + "|" + setup.strFileName);
  wxFileDialog dialog(
      this, wxFileSelectorPromptStr, wxString(setup.strFolder.c_str(), *wxConvFileName),
      wxString(setup.strFileName.c_str(), *wxConvFileName), kLogfileFilter, wxFD_OPEN);
  dialog.SetFilterIndex(0);
  if (RunNested([&dialog] { return dialog.ShowModal(); }) != wxID_OK) {
    TraceEvent("filedialog-cancel");
    return;
  }
  const wxCharBuffer path = dialog.GetPath().mb_str(*wxConvFileName);
  if (path.data() == nullptr || *path.data() == '\0') return;
  Import(WithDefaultExtension(path.data()));
}

void CImportDlg::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case ID_TIMER_IMPORT:
      m_timerImport.Stop();
      if (!Import(std::nullopt)) return;
      m_timerClose.Start(kTimerInterval);
      TraceEvent("close-timer");
      break;
    case ID_TIMER_CLOSE:
      // A modal loop of its own (file dialog, message box, help) cannot be
      // left from here: the dialog ends as soon as that one has closed and
      // the handler that opened it has returned.
      if (m_nNestedModal > 0) {
        if (!m_bEndPending) TraceEvent("close-deferred");
        m_bEndPending = true;
        break;
      }
      EndByCloseTimer();
      break;
    default:
      event.Skip();
      break;
  }
}

void CImportDlg::EndByCloseTimer() {
  if (!IsModal() || m_nNestedModal > 0) return;
  TraceEvent("close");
  m_nExitCode = kExitUnattendedDone;
  EndModal(wxID_OK);
}

int CImportDlg::RunNested(const std::function<int()>& fnShow) {
  ++m_nNestedModal;
  const int nResult = fnShow();
  if (--m_nNestedModal == 0 && m_bEndPending) CallAfter(&CImportDlg::EndByCloseTimer);
  return nResult;
}

void CImportDlg::OnCharHook(wxKeyEvent& event) {
  // GTK sends no help event: F1 without Shift, Ctrl or Alt asks for help.
  if (event.GetKeyCode() == WXK_F1 && !event.ShiftDown() && !event.ControlDown() &&
      !event.AltDown()) {
    OnHelp();
    return;
  }
  event.Skip();
}

void CImportDlg::OnHelp() {
  const std::string strBook = FindHelpBook(m_context.strExePath, m_context.strInstalledDataDir);
  TraceEvent("help", std::to_string(kHelpContextMainDialog) + " " + strBook);
  RunNested([&] {
    m_context.helpViewer.ShowHelp(strBook, kHelpContextMainDialog);
    return 0;
  });
}

bool CImportDlg::Import(const std::optional<std::string>& strChosenPath) {
  const std::string& strPath = strChosenPath ? *strChosenPath : m_state.GetLogPath();
  TraceEvent("import-begin", strPath);
  try {
    if (strChosenPath) {
      m_state.ProcessLogfile(*strChosenPath);
    } else {
      m_state.ImportConfiguredLog();
    }
  } catch (...) {
    using EKind = SImportFailure::EKind;
    const SImportFailure failure = DescribeImportFailure();
    if (failure.kind == EKind::Database) ExitOnDatabaseFailure(failure.strMessage);
    TraceEvent("import-error", failure.kind == EKind::ReadError  ? failure.strFileName
                               : failure.kind == EKind::Settings ? "settings"
                                                                 : "memory");
    const wxString strMessage = ToWx(failure.strMessage);
    const CMessageBox::EIcon icon = failure.kind == EKind::ReadError
                                        ? CMessageBox::EIcon::Stop
                                        : CMessageBox::EIcon::Exclamation;
    RunNested([&] {
      ShowMessageBox(this, strMessage, icon);
      return 0;
    });
    return false;
  }
  TraceEvent("import-end", strPath);
  return true;
}

void CImportDlg::BeginWaitCursor() { wxBeginBusyCursor(); }

void CImportDlg::EndWaitCursor() { wxEndBusyCursor(); }

void CImportDlg::ExitOnDatabaseFailure(const std::string& strMessage) {
  TraceEvent("abort");
  while (wxIsBusy()) wxEndBusyCursor();
  ShowMessageBox(IsShown() ? this : nullptr, ToWx(strMessage));
  std::fflush(nullptr);
  std::exit(kExitDatabaseFailure);
}
