#include "app/HelpViewer.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpctrl.h>

#include "app/MessageBox.h"

CHtmlHelpViewer::CHtmlHelpViewer() = default;

CHtmlHelpViewer::~CHtmlHelpViewer() = default;

void CHtmlHelpViewer::ShowHelp(const std::string& strBook, int nContext) {
  if (strBook.empty()) {
    ShowMessageBox(wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
                   "The help book of this program cannot be found.");
    return;
  }
  if (!m_pController || m_strLoadedBook != strBook) {
    // The book is a zip archive (.htb).
    if (!wxFileSystem::HasHandlerForPath("book.htb#zip:index.html")) {
      wxFileSystem::AddHandler(new wxZipFSHandler);
    }
    // A modal help dialog: a frame beside the modal main dialog would get no input.
    m_pController =
        std::make_unique<wxHtmlHelpController>(wxHF_DEFAULT_STYLE | wxHF_DIALOG | wxHF_MODAL,
                                               wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (!m_pController->AddBook(wxFileName(wxString(strBook.c_str(), *wxConvFileName)))) {
      m_pController.reset();
      ShowMessageBox(
          wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
          "Cannot open the help book " + wxString(strBook.c_str(), *wxConvFileName) + ".");
      return;
    }
    m_strLoadedBook = strBook;
  }
  if (!m_pController->Display(nContext)) m_pController->DisplayContents();
}
