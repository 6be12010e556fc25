#include "app/HelpViewer.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpdlg.h>
#include <wx/html/helpwnd.h>
#include <wx/log.h>

#include "app/MessageBox.h"

CHtmlHelpViewer::CHtmlHelpViewer() = default;

CHtmlHelpViewer::~CHtmlHelpViewer() = default;

void CHtmlHelpViewer::ShowHelp(const std::string& strBook, int nContext) {
  wxWindow* const pParent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (strBook.empty()) {
    ShowMessageBox(pParent, "The help book of this program cannot be found.");
    return;
  }
  if (!m_pBook || m_strLoadedBook != strBook) {
    // The book is a zip archive (.htb).
    if (!wxFileSystem::HasHandlerForPath("book.htb#zip:index.html")) {
      wxFileSystem::AddHandler(new wxZipFSHandler);
    }
    const wxString strPath(strBook.c_str(), *wxConvFileName);
    auto pBook = std::make_unique<wxHtmlHelpData>();
    bool bAdded = false;
    {
      // The box below says what failed; wx's own log would add a second box
      // later (on Windows at the program's end, after the main dialog).
      const wxLogNull noLog;
      bAdded = pBook->AddBook(wxFileSystem::FileNameToURL(wxFileName(strPath)));
    }
    if (!bAdded) {
      ShowMessageBox(pParent, "Cannot open the help book " + strPath + ".");
      return;
    }
    m_pBook = std::move(pBook);
    m_strLoadedBook = strBook;
  }
  // Modal: a window beside the modal main dialog would get no input. Not a
  // wxHtmlHelpController: its help window would outlive this call, and the
  // main dialog, its parent, deletes it without telling the controller.
  wxHtmlHelpDialog dialog(m_pBook.get());
  dialog.Create(pParent, wxID_ANY, wxEmptyString, wxHF_DEFAULT_STYLE);
  wxHtmlHelpWindow* const pHelpWindow = dialog.GetHelpWindow();
  if (!pHelpWindow->Display(nContext)) pHelpWindow->DisplayContents();
  dialog.ShowModal();
}
