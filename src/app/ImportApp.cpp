#include "app/ImportApp.h"

#include <wx/stdpaths.h>

#include "app/HelpViewer.h"
#include "app/ImportDlg.h"
#include "app/UnattendedRun.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"

#ifndef ZELBRUN_INSTALLED_DATADIR
#define ZELBRUN_INSTALLED_DATADIR ""
#endif

CImportApp::CImportApp(std::string strArgv0, bool bUnattended)
    : m_strArgv0(std::move(strArgv0)), m_bUnattended(bUnattended) {}

bool CImportApp::OnInit() {
  // No wxApp::OnInit: it would parse the command line, and only "/start" counts.
  SetAppName(wxString::FromUTF8(ProfileNameFromExecutable(m_strArgv0)));
  SetVendorName(wxString::FromUTF8(std::string(kVendorKey)));
  return true;
}

int CImportApp::InitInstance() {
  const CEnvironment environment = CEnvironment::FromProcess();
  CSettingsStore settings(SettingsLocation(environment, ProfileNameFromExecutable(m_strArgv0)));
  CHtmlHelpViewer helpViewer;
  std::string strExePath(wxStandardPaths::Get().GetExecutablePath().mb_str(*wxConvFileName));
  // The help book is named after the name the program was started under.
  const std::string strName = ProfileNameFromExecutable(m_strArgv0);
  if (!strName.empty()) {
    const std::size_t nSlash = strExePath.find_last_of("/\\");
    strExePath =
        (nSlash == std::string::npos ? std::string() : strExePath.substr(0, nSlash + 1)) + strName;
  }
  const SImportDlgContext context{settings,     environment, CCodePage::FromEnvironment(),
                                  helpViewer,   strExePath,  ZELBRUN_INSTALLED_DATADIR,
                                  m_bUnattended};
  int nExitCode = 0;
  {
    CImportDlg dialog(context);
    SetTopWindow(&dialog);
    dialog.ShowModal();
    nExitCode = dialog.GetExitCode();
    SetTopWindow(nullptr);
  }  // the destructor saves the mark and closes the database
  return nExitCode;
}
