#include "app/HelpViewer.h"

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpdata.h>

#include "app/HelpBook.h"

namespace {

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

}  // namespace
