#include "app/HelpViewer.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpdata.h>
#include <wx/html/helpdlg.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/modalhook.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "app/HelpBook.h"
#include "app/MessageBox.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/MessageBoxTestSupport.h"

namespace {

using zelbrun_test::CRunFolder;

// The book that the build packs and installs.
TEST(HelpBookContents, MainDialogContextOpensTheOverview) {
  if (!wxFileSystem::HasHandlerForPath("book.htb#zip:index.html")) {
    wxFileSystem::AddHandler(new wxZipFSHandler);
  }
  wxHtmlHelpData data;
  ASSERT_TRUE(data.AddBook(ZELBRUN_HELP_BOOK));
  const wxString strPage = data.FindPageById(kHelpContextMainDialog);
  EXPECT_TRUE(strPage.EndsWith("index.html")) << strPage;
  EXPECT_EQ(data.FindPageById(kHelpContextMainDialog + 1), "");
  EXPECT_EQ(data.GetBookRecArray().size(), 1u);
  EXPECT_EQ(data.GetBookRecArray()[0].GetTitle(), "Zelbrun Help");
}

// What a request showed: the help dialogs (their parent and page) and the
// texts of the message boxes, which are confirmed at once. Each help dialog
// is closed by fnClose from inside its own modal loop, as a user would.
class CHelpRecorder : public wxModalDialogHook {
 public:
  explicit CHelpRecorder(std::function<void(wxHtmlHelpDialog&)> fnClose = {})
      : m_fnClose(std::move(fnClose)) {
    Register();
  }
  ~CHelpRecorder() override { Unregister(); }

  int Enter(wxDialog* pDialog) override {
    if (const std::optional<zelbrun_test::SBox> box = zelbrun_test::BoxOf(pDialog)) {
      m_vecBoxes.push_back(box->strText);
      return wxID_OK;
    }
    auto* pHelp = dynamic_cast<wxHtmlHelpDialog*>(pDialog);
    if (pHelp == nullptr) return wxID_CANCEL;
    m_vecParents.push_back(pHelp->GetParent());
    m_vecPages.push_back(pHelp->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage());
    pHelp->CallAfter([this, pHelp] { m_fnClose(*pHelp); });
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

  std::vector<wxWindow*> m_vecParents;
  std::vector<wxString> m_vecPages;
  std::vector<wxString> m_vecBoxes;

 private:
  std::function<void(wxHtmlHelpDialog&)> m_fnClose;
};

int HelpDialogsAlive() {
  int nCount = 0;
  for (const wxWindow* pWindow : wxTopLevelWindows) {
    if (dynamic_cast<const wxHtmlHelpDialog*>(pWindow) != nullptr) ++nCount;
  }
  return nCount;
}

// The main dialog as InitInstance has it: the top window, made before the
// viewer is used and destroyed before the viewer.
class HtmlHelpViewerTest : public testing::Test {
 protected:
  void SetUp() override { CreateMain(); }
  void TearDown() override { DestroyMain(); }
  void CreateMain() {
    m_pMain = new wxDialog(nullptr, wxID_ANY, "Zelbrun");
    wxTheApp->SetTopWindow(m_pMain);
  }
  void DestroyMain() {
    if (m_pMain == nullptr) return;
    wxTheApp->SetTopWindow(nullptr);
    delete m_pMain;
    m_pMain = nullptr;
  }
  wxDialog* m_pMain = nullptr;
};

struct SCloseWay {
  const char* pszName;
  std::function<void(wxHtmlHelpDialog&)> fnClose;
};

// However the help window was closed, none is left behind for the main
// dialog to destroy: the main dialog and then the viewer die cleanly (the
// viewer's help window used to be deleted with the main dialog, and the
// viewer then crashed on it).
TEST_F(HtmlHelpViewerTest, HelpWindowEndsWithTheRequestHoweverItIsClosed) {
  const std::vector<SCloseWay> vecWays = {
      {"its Close button",
       [](wxHtmlHelpDialog& help) {
         wxWindow* pButton = help.FindWindow(wxID_OK);
         ASSERT_NE(pButton, nullptr);
         wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
         click.SetEventObject(pButton);
         pButton->ProcessWindowEvent(click);
       }},
      {"Escape",
       [](wxHtmlHelpDialog& help) {
         wxKeyEvent key(wxEVT_CHAR_HOOK);
         key.m_keyCode = WXK_ESCAPE;
         key.SetEventObject(&help);
         help.ProcessWindowEvent(key);
       }},
      {"its close box", [](wxHtmlHelpDialog& help) { help.Close(); }},
  };
  for (const SCloseWay& way : vecWays) {
    SCOPED_TRACE(way.pszName);
    if (m_pMain == nullptr) CreateMain();
    {
      CHtmlHelpViewer viewer;
      CHelpRecorder recorder(way.fnClose);
      // Twice: the second request shows the book loaded by the first.
      for (int n = 0; n < 2; ++n) {
        viewer.ShowHelp(ZELBRUN_HELP_BOOK, kHelpContextMainDialog);
        EXPECT_EQ(HelpDialogsAlive(), 0) << "after request " << n + 1;
      }
      EXPECT_EQ(recorder.m_vecParents, (std::vector<wxWindow*>{m_pMain, m_pMain}));
      ASSERT_EQ(recorder.m_vecPages.size(), 2u);
      for (const wxString& strPage : recorder.m_vecPages) {
        EXPECT_TRUE(strPage.EndsWith("index.html")) << strPage;
      }
      EXPECT_TRUE(recorder.m_vecBoxes.empty());
      DestroyMain();
    }
  }
}

// A book in a folder whose name means something to wx's file system.
TEST_F(HtmlHelpViewerTest, BookInAFolderWithHashAndSpace) {
  CRunFolder folder;
  const std::filesystem::path dir = folder.Path("help #2 100%");
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(ZELBRUN_HELP_BOOK, dir / "zelbrun.htb");
  CHtmlHelpViewer viewer;
  CHelpRecorder recorder([](wxHtmlHelpDialog& help) { help.Close(); });
  viewer.ShowHelp((dir / "zelbrun.htb").string(), kHelpContextMainDialog);
  EXPECT_TRUE(recorder.m_vecBoxes.empty());
  ASSERT_EQ(recorder.m_vecPages.size(), 1u);
  EXPECT_TRUE(recorder.m_vecPages[0].EndsWith("index.html")) << recorder.m_vecPages[0];
}

// A missing or unreadable book is reported and shows no help window; a good
// book asked for afterwards is shown.
TEST_F(HtmlHelpViewerTest, BookThatCannotBeShownIsReported) {
  CRunFolder folder;
  folder.Write("broken.htb", "not a zip archive");
  const std::string strBroken = folder.Path("broken.htb").string();
  CHtmlHelpViewer viewer;
  CHelpRecorder recorder([](wxHtmlHelpDialog& help) { help.Close(); });
  viewer.ShowHelp("", kHelpContextMainDialog);
  viewer.ShowHelp(strBroken, kHelpContextMainDialog);
  EXPECT_EQ(recorder.m_vecBoxes,
            (std::vector<wxString>{"The help book of this program cannot be found.",
                                   "Cannot open the help book " + strBroken + "."}));
  EXPECT_TRUE(recorder.m_vecPages.empty());
  viewer.ShowHelp(ZELBRUN_HELP_BOOK, kHelpContextMainDialog);
  EXPECT_EQ(recorder.m_vecBoxes.size(), 2u);
  EXPECT_EQ(recorder.m_vecPages.size(), 1u);
}

}  // namespace
