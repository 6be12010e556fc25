/*
 * Drives the real main dialog against a temporary folder holding a log, a database, settings and a
 * help book, and checks what the user would see and what ends up stored. Tests of layout and keys
 * need just a constructed dialog; those of icons, timers and imports call ShowModal, which opens
 * the database and runs the modal loop, so their probes are queued with CallAfter or a timer. A
 * modal hook answers file dialogs and message boxes in the user's place. Results come from the
 * database, the settings and the trace, mostly read after the dialog's destructor has closed the
 * database.
 */
#include "app/ImportDlg.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/HelpBook.h"
#include "app/HelpViewer.h"
#include "app/MessageBox.h"
#include "app/UnattendedRun.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/MessageBoxTestSupport.h"
#include "resource.h"

namespace {

using zelbrun_test::BoxOf;
using zelbrun_test::CRunFolder;
using zelbrun_test::LogEntry;
using zelbrun_test::SBox;

// Stands in for the help window and keeps each request's book and context. It returns at once
// without a modal loop, so a test can check the list right after sending the key.
class CRecordingHelp : public IHelpViewer {
 public:
  void ShowHelp(const std::string& strBook, int nContext) override {
    m_vecRequests.push_back({strBook, nContext});
  }
  std::vector<std::pair<std::string, int>> m_vecRequests;
};

// Answers every modal dialog but the main one through fnAnswer.
class CAnsweringHook : public wxModalDialogHook {
 public:
  // Registers itself on construction and unregisters on destruction, so it must be declared before
  // the dialog opens a box and stay in scope until ShowModal returns.
  explicit CAnsweringHook(std::function<int(wxDialog*)> fnAnswer)
      : m_fnAnswer(std::move(fnAnswer)) {
    Register();
  }
  ~CAnsweringHook() override { Unregister(); }
  // wxWidgets calls this before a modal dialog appears. wxID_NONE lets the dialog run as usual;
  // another value becomes the result of its ShowModal without the dialog being shown.
  int Enter(wxDialog* pDialog) override {
    // The main dialog passes through this hook too, and it has to run its own loop for the timers
    // and queued calls under test.
    if (dynamic_cast<CImportDlg*>(pDialog) != nullptr) return wxID_NONE;
    return m_fnAnswer(pDialog);
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> m_fnAnswer;
};

// Gives each test its own folder and the objects that a dialog context refers to. A test that
// needs other settings rewrites them before it constructs the dialog, since the constructor loads
// them.
class ImportDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_folder.Path("bin"));
    m_folder.Write("bin/zelbrun.htb", "book");
    m_folder.CreateDatabase();
    // Two Viagra hits and one Lottery hit, the last two in the same second. The year 105 counts
    // from 1900, so the tests expect dates in 2005, and a full import stores 20:52:31 as its mark,
    // one second after the newest entry.
    m_folder.Write("sievra.log", LogEntry("27 Sep  105 20:52:28", "Viagra") +
                                     LogEntry("27 Sep  105 20:52:30", "Lottery") +
                                     LogEntry("27 Sep  105 20:52:30", "Viagra"));
    m_folder.WriteSettings(m_folder.Path("sievra.log").string(),
                           m_folder.Path("statistics.mdb").string());
    zelbrun_test::SetProcessVariable("ZELBRUN_TRACE", m_folder.Path("trace.txt").string().c_str());
  }
  // The variable belongs to the process while the trace file belongs to one test's folder, so it
  // must not carry over. TearDown runs before m_folder is destroyed.
  void TearDown() override { zelbrun_test::SetProcessVariable("ZELBRUN_TRACE", nullptr); }

  // The context holds references to m_settings, m_environment and m_help, so it can be returned by
  // value but a dialog built from it must not outlive the fixture. The code page is fixed here,
  // which keeps results independent of the environment the tests run in.
  SImportDlgContext Context(bool bUnattended) {
    return SImportDlgContext{m_settings,
                             m_environment,
                             CCodePage(CCodePage::Kind::Utf8),
                             m_help,
                             m_folder.Path("bin/zelbrun").string(),
                             "",
                             bUnattended};
  }
  // Milliseconds of the first trace line of strEvent, or -1.
  long long TraceTime(const std::string& strEvent) const {
    std::istringstream in(m_folder.Read("trace.txt"));
    long long nMs = 0;
    std::string strName, strRest;
    // Each trace line is read as a time, a name and the rest of the line. Whole names are
    // compared, so a search for "close" does not stop at "close-timer" or "close-deferred".
    while (in >> nMs >> strName) {
      std::getline(in, strRest);
      if (strName == strEvent) return nMs;
    }
    return -1;
  }

  // Must stay the first member: m_settings and m_environment are initialised from it, and members
  // are constructed in the order of declaration.
  CRunFolder m_folder;
  CSettingsStore m_settings{m_folder.SettingsPath()};
  CEnvironment m_environment = m_folder.Environment();
  CRecordingHelp m_help;
};

// The main dialog's template as the Windows resource script gives it.
struct SRcControl {
  std::string strText;  // the quoted text, or the icon's name
  // In dialog units, as written in the script; a test converts them to pixels before comparing.
  int x, y, cx, cy;
};
struct SRcDialog {
  int cx = 0, cy = 0;
  std::string strCaption;
  std::vector<SRcControl> vecControls;  // in tab order
};

// Strips blanks and line ends on both sides, so " 64\r\n" becomes "64". A string of nothing but
// blanks gives an empty one, and that case is decided before nEnd enters the length.
std::string Trim(std::string str) {
  const auto nBegin = str.find_first_not_of(" \t\r\n");
  const auto nEnd = str.find_last_not_of(" \t\r\n");
  return nBegin == std::string::npos ? std::string() : str.substr(nBegin, nEnd - nBegin + 1);
}

// Finds the dialog's header, then its caption, then the block between BEGIN and END, and cuts that
// block at each CONTROL keyword. If the header is missing, the result has no controls, which the
// caller's size check reports.
SRcDialog ReadDialogTemplate(const std::string& strRcPath) {
  std::ifstream in(strRcPath);
  std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SRcDialog dialog;
  const auto nHead = strText.find("IDD_IMPORT_DIALOG DIALOGEX");
  if (nHead == std::string::npos) return dialog;
  // 26 is the length of the search text above, so this is what follows it on the header line.
  std::istringstream head(strText.substr(nHead + 26, strText.find('\n', nHead) - nHead - 26));
  int x = 0, y = 0;
  char c = 0;
  // The position is read just to get past it; c swallows the commas. A line ending in "0, 0, 164,
  // 116" gives cx 164 and cy 116.
  head >> x >> c >> y >> c >> dialog.cx >> c >> dialog.cy;
  const auto nCaption = strText.find("CAPTION \"", nHead);
  dialog.strCaption =
      strText.substr(nCaption + 9, strText.find('"', nCaption + 9) - nCaption - 9);
  // The line break in the search text ties the match to the start of a line, so the word inside a
  // quoted text or a longer name does not count.
  const auto nBegin = strText.find("\nBEGIN", nHead);
  const auto nEnd = strText.find("\nEND", nBegin);
  const std::string strBody = strText.substr(nBegin + 6, nEnd - nBegin - 6);
  // CONTROL text, id, class, style, x, y, cx, cy (a statement may span lines).
  std::size_t nPos = 0;
  while ((nPos = strBody.find("CONTROL ", nPos)) != std::string::npos) {
    // For the last statement this is npos. substr then takes everything up to the end of the body,
    // and the next search from npos finds nothing, which ends the loop.
    const std::size_t nNext = strBody.find("CONTROL ", nPos + 8);
    std::string strStatement = Trim(strBody.substr(nPos + 8, nNext - nPos - 8));
    SRcControl control{};
    // The quoted text is taken off before the split at commas, because it may contain commas
    // itself.
    if (strStatement.front() == '"') {
      const std::size_t nQuote = strStatement.find('"', 1);
      control.strText = strStatement.substr(1, nQuote - 1);
      strStatement = strStatement.substr(nQuote + 1);
    } else {
      control.strText = strStatement.substr(0, strStatement.find(','));
      // The comma stays in front, so the first field comes out empty. That does no harm, as the
      // fields are counted from the end.
      strStatement = strStatement.substr(strStatement.find(','));
    }
    std::vector<std::string> vecFields;
    std::istringstream fields(strStatement);
    for (std::string strField; std::getline(fields, strField, ',');) {
      vecFields.push_back(Trim(strField));
    }
    if (vecFields.size() >= 4) {
      const std::size_t n = vecFields.size();
      // Counting from the end makes the number of fields before the rectangle irrelevant: a tail
      // of 93, 95, 64, 14 gives x 93, y 95, cx 64 and cy 14. The rectangle must therefore be the
      // last thing in a statement.
      control.x = std::stoi(vecFields[n - 4]);
      control.y = std::stoi(vecFields[n - 3]);
      control.cx = std::stoi(vecFields[n - 2]);
      control.cy = std::stoi(vecFields[n - 1]);
    }
    dialog.vecControls.push_back(control);
    nPos = nNext;
  }
  return dialog;
}

TEST_F(ImportDlgTest, ControlsSitWhereTheResourceScriptPutsThem) {
  const SRcDialog rc = ReadDialogTemplate(ZELBRUN_RES_DIR "/zelbrun.rc");
  ASSERT_EQ(rc.vecControls.size(), 5u) << "template not found in zelbrun.rc";
  CImportDlg dialog(Context(false));
  ASSERT_EQ(dialog.GetChildren().size(), rc.vecControls.size());
  std::size_t nIndex = 0;
  // Children are listed in the order of their creation, which is also the tab order, so pairing
  // them by index checks the order along with the positions. Creating a control elsewhere in the
  // constructor breaks this test.
  for (const wxWindow* pControl : dialog.GetChildren()) {
    const SRcControl& c = rc.vecControls[nIndex++];
    SCOPED_TRACE(c.strText);
    if (dynamic_cast<const wxStaticBitmap*>(pControl) != nullptr) {
      EXPECT_EQ(c.strText, "IDR_MAINFRAME");  // the icon: placed, sized by its picture
    } else {
      EXPECT_EQ(pControl->GetLabel(), wxString::FromUTF8(c.strText));
      // The same dialog converts the expected units, so the comparison holds whatever font the
      // platform uses.
      EXPECT_EQ(pControl->GetSize(), dialog.ConvertDialogToPixels(wxSize(c.cx, c.cy)));
    }
    EXPECT_EQ(pControl->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(c.x, c.y)));
  }
  EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(rc.cx, rc.cy)));
  EXPECT_EQ(dialog.GetTitle(), wxString::FromUTF8(rc.strCaption));
}

TEST_F(ImportDlgTest, CloseComesFirstAndNeitherButtonIsTheDefault) {
  CImportDlg dialog(Context(false));
  wxStaticBitmap* pIcon = nullptr;
  for (wxWindow* pChild : dialog.GetChildren()) {
    if (auto* p = dynamic_cast<wxStaticBitmap*>(pChild)) pIcon = p;
  }
  ASSERT_NE(pIcon, nullptr);
  EXPECT_EQ(pIcon->GetBitmap().GetSize(), wxSize(32, 32));
  // "Close" first in tab order; it is the cancel button.
  EXPECT_EQ(dialog.GetChildren().GetFirst()->GetData()->GetLabel(), "Close");
  EXPECT_EQ(dialog.GetChildren().GetFirst()->GetData()->GetId(), wxID_CANCEL);
  EXPECT_NE(dialog.FindWindow(IDC_READ_LOGFILE), nullptr);
  EXPECT_EQ(dialog.FindWindow(wxID_OK), nullptr);
  EXPECT_EQ(dialog.GetDefaultItem(), nullptr);
  EXPECT_FALSE(dialog.HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(dialog.HasFlag(wxMINIMIZE_BOX));
  EXPECT_FALSE(dialog.HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(dialog.HasFlag(wxCLOSE_BOX));
}

TEST_F(ImportDlgTest, WindowIconsAreTheProgramIconBigAndSmall) {
  std::vector<wxSize> vecSizes;
  wxColour colourBar, colourSmallBar;
  {
    CImportDlg dialog(Context(false));
    // The icons are set by OnInitDialog, which runs inside ShowModal, so they can be inspected
    // only once the modal loop is running. The queued call also has to end the dialog, or
    // ShowModal would not return.
    dialog.CallAfter([&] {
      const wxIconBundle& icons = dialog.GetIcons();
      for (std::size_t n = 0; n < icons.GetIconCount(); ++n) {
        vecSizes.push_back(icons.GetIconByIndex(n).GetSize());
      }
      // The blue bar of the picture, at (26, 12) of the big icon.
      const wxImage image = wxBitmap(icons.GetIcon(wxSize(32, 32))).ConvertToImage();
      colourBar = wxColour(image.GetRed(26, 12), image.GetGreen(26, 12), image.GetBlue(26, 12));
      // The small icon is the same drawing rendered at 16, not a blank or a
      // copy of another picture: its blue bar at (13, 6).
      const wxImage small = wxBitmap(icons.GetIcon(wxSize(16, 16))).ConvertToImage();
      // Half of each coordinate in the big icon: (26, 12) becomes (13, 6) at half the size.
      colourSmallBar = wxColour(small.GetRed(13, 6), small.GetGreen(13, 6), small.GetBlue(13, 6));
      dialog.EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
  }
  EXPECT_EQ(vecSizes, (std::vector<wxSize>{wxSize(32, 32), wxSize(16, 16)}));
  EXPECT_EQ(colourBar, wxColour(0x2F, 0x7F, 0xD8));
  EXPECT_EQ(colourSmallBar, wxColour(0x2F, 0x7F, 0xD8));
}

TEST_F(ImportDlgTest, F1WithoutModifiersAsksForTheDialogsHelpContext) {
  CImportDlg dialog(Context(false));
  struct SKey {
    bool bShift, bControl, bAlt;
    int nKey;
    bool bAsksHelp;
  };
  const SKey keys[] = {
      {false, false, false, WXK_F1, true},  {true, false, false, WXK_F1, false},
      {false, true, false, WXK_F1, false},  {false, false, true, WXK_F1, false},
      {false, false, false, WXK_F2, false},
  };
  std::size_t nExpected = 0;
  // ProcessEvent runs the handler before it returns, so the count can be checked per key. The
  // expected count is cumulative: the first row raises it to 1, and the other four must leave it
  // there.
  for (const SKey& k : keys) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = k.nKey;
    event.SetShiftDown(k.bShift);
    event.SetControlDown(k.bControl);
    event.SetAltDown(k.bAlt);
    event.SetEventObject(&dialog);
    dialog.GetEventHandler()->ProcessEvent(event);
    if (k.bAsksHelp) ++nExpected;
    EXPECT_EQ(m_help.m_vecRequests.size(), nExpected)
        << k.nKey << " shift " << k.bShift << " ctrl " << k.bControl << " alt " << k.bAlt;
  }
  ASSERT_EQ(m_help.m_vecRequests.size(), 1u);
  EXPECT_EQ(m_help.m_vecRequests[0].first, (m_folder.Path("bin") / "zelbrun.htb").string());
  EXPECT_EQ(m_help.m_vecRequests[0].second, 0x20066);
}

// Follows the whole chain: the import timer fires about 1000 ms after "init", a successful import
// starts the close timer, and that ends the dialog about 1000 ms later.
TEST_F(ImportDlgTest, UnattendedRunImportsAfterOneSecondAndEndsOneSecondLater) {
  int nExitCode = -1;
  {
    CImportDlg dialog(Context(true));
    dialog.ShowModal();
    nExitCode = dialog.GetExitCode();
  }
  EXPECT_EQ(nExitCode, kExitUnattendedDone);
  const std::map<std::string, std::string> mapExpected{{"Viagra", "2|27. Sep 2005 20:52:30 "},
                                                       {"Lottery", "1|27. Sep 2005 20:52:30 "}};
  // Viagra was hit at 20:52:28 and 20:52:30, so its row shows 2 and the later time.
  EXPECT_EQ(m_folder.Hits(), mapExpected);
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:52:31");

  const long long nInit = TraceTime("init"), nBegin = TraceTime("import-begin");
  const long long nEnd = TraceTime("import-end"), nClose = TraceTime("close");
  ASSERT_TRUE(nInit > 0 && nBegin > 0 && nEnd > 0 && nClose > 0) << m_folder.Read("trace.txt");
  // Each timer is set to 1000 ms. The lower bound leaves 100 ms for timer inaccuracy, the upper
  // one 1500 ms for a slow machine.
  EXPECT_GE(nBegin - nInit, 900);
  EXPECT_LE(nBegin - nInit, 2500);
  EXPECT_GE(nClose - nEnd, 900);
  EXPECT_LE(nClose - nEnd, 2500);
}

// A log that opens but cannot be read, and settings that cannot be read, are
// POSIX files (/proc/self/mem; a folder where the settings file belongs); the
// registry has neither.
#if !defined(_WIN32)
TEST_F(ImportDlgTest, ReadErrorIsShownWithStopIconAndTheDialogStaysOpen) {
  // On Linux this file opens, but reading from its start fails, which is the read error wanted
  // here. The third argument is the mark stored beforehand, so the last check can tell an
  // untouched mark from a rewritten one.
  m_folder.WriteSettings("/proc/self/mem", m_folder.Path("statistics.mdb").string(),
                         "27. Sep 2005  20:00:00");
  std::vector<SBox> vecBoxes;
  CAnsweringHook hook([&vecBoxes](wxDialog* pDialog) {
    if (const std::optional<SBox> box = BoxOf(pDialog)) vecBoxes.push_back(*box);
    return wxID_OK;
  });
  bool bStillOpenAfterThreeSeconds = false;
  int nExitCode = -1;
  {
    CImportDlg dialog(Context(true));
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      bStillOpenAfterThreeSeconds = dialog.IsModal();
      dialog.EndModal(wxID_CANCEL);
    });
    // Later than the two seconds or so after which a successful unattended run would have closed
    // itself. In that case the flag would stay false and the exit code would be the unattended
    // one.
    watchdog.StartOnce(3500);
    dialog.ShowModal();
    nExitCode = dialog.GetExitCode();
  }
  EXPECT_TRUE(bStillOpenAfterThreeSeconds);
  EXPECT_EQ(nExitCode, kExitInteractiveEnd);
  // One box and not several, since the import timer is stopped before the import starts; a
  // repeating one would bring up another box each second.
  ASSERT_EQ(vecBoxes.size(), 1u);
  EXPECT_EQ(vecBoxes[0].strCaption, "zelbrun");
  EXPECT_EQ(vecBoxes[0].strText, "An unknown error occurred while accessing /proc/self/mem.");
  EXPECT_EQ(vecBoxes[0].icon, CMessageBox::EIcon::Stop);
  // A failed import makes OnTimer return before it starts the close timer, which is why the dialog
  // stays open.
  EXPECT_EQ(TraceTime("close-timer"), -1);
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:00:00");  // nothing counted, nothing written
}

// Settings that cannot be read name no database to trust: none is opened,
// every import is refused with a box naming the file, and the dialog stays.
TEST_F(ImportDlgTest, UnreadableSettingsAreShownAtTheImportAndTheDialogStaysOpen) {
  // Declared outside the dialog's block, because the dialog keeps a reference to it.
  CSettingsStore settings(m_folder.Path("folder.conf").string());
  std::filesystem::create_directory(m_folder.Path("folder.conf"));
  std::vector<SBox> vecBoxes;
  CAnsweringHook hook([&vecBoxes](wxDialog* pDialog) {
    if (const std::optional<SBox> box = BoxOf(pDialog)) vecBoxes.push_back(*box);
    return wxID_OK;
  });
  bool bStillOpenAfterThreeSeconds = false;
  {
    SImportDlgContext context = Context(true);
    // The settings member is a reference and cannot be pointed at another store, so a new context
    // is built from the fixture's other values.
    CImportDlg dialog(SImportDlgContext{settings, context.environment, context.codePage,
                                        context.helpViewer, context.strExePath,
                                        context.strInstalledDataDir, true});
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      bStillOpenAfterThreeSeconds = dialog.IsModal();
      dialog.EndModal(wxID_CANCEL);
    });
    watchdog.StartOnce(3500);
    dialog.ShowModal();
  }
  EXPECT_TRUE(bStillOpenAfterThreeSeconds);
  ASSERT_EQ(vecBoxes.size(), 1u);
  EXPECT_EQ(vecBoxes[0].strText, "Cannot read the settings file '" +
                                     m_folder.Path("folder.conf").string() +
                                     "': Is a directory.\nNothing was imported.");
  EXPECT_EQ(vecBoxes[0].icon, CMessageBox::EIcon::Exclamation);
  EXPECT_EQ(TraceTime("close-timer"), -1);
  EXPECT_TRUE(m_folder.Hits().empty());
  EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path("folder.conf")));
}
#endif

// An import in the dialog saves its mark, and a second import of the same
// log in the same session counts nothing; the end keeps that mark.
TEST_F(ImportDlgTest, SameLogTwiceInOneSessionCountsOnce) {
  CImportDlg* pDialog = nullptr;
  {
    CImportDlg dialog(Context(false));
    pDialog = &dialog;
    wxTimer driver;
    // The imports have to wait for the modal loop: ShowModal opens the database, so calling
    // ProcessLogfile before it would come too early.
    driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (int i = 0; i < 2; ++i) {
        pDialog->GetImportState().ProcessLogfile(m_folder.Path("sievra.log").string());
      }
      pDialog->EndModal(wxID_CANCEL);
    });
    driver.StartOnce(200);
    dialog.ShowModal();
  }
  const std::map<std::string, std::string> mapExpected{{"Viagra", "2|27. Sep 2005 20:52:30 "},
                                                       {"Lottery", "1|27. Sep 2005 20:52:30 "}};
  // The first pass leaves the mark at 20:52:31, later than all three entries, so the second finds
  // nothing new. Without the mark the counts would be 4 and 2.
  EXPECT_EQ(m_folder.Hits(), mapExpected);
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:52:31");
}

TEST_F(ImportDlgTest, ReadLogfileProposesTheConfiguredLogAndCancelImportsNothing) {
  std::vector<wxString> vecSeen;
  CAnsweringHook hook([&vecSeen](wxDialog* pDialog) {
    if (auto* pFiles = dynamic_cast<wxFileDialog*>(pDialog)) {
      vecSeen.push_back(pFiles->GetWildcard());
      vecSeen.push_back(wxString::Format("%d", pFiles->GetFilterIndex()));
    }
    return wxID_CANCEL;
  });
  int nExitCode = -1;
  {
    CImportDlg dialog(Context(false));
    // The click is handled inside ProcessEvent, including the file dialog that the hook cancels,
    // so EndModal on the main dialog comes after the handler has returned.
    dialog.CallAfter([&dialog] {
      wxCommandEvent click(wxEVT_BUTTON, IDC_READ_LOGFILE);
      click.SetEventObject(dialog.FindWindow(IDC_READ_LOGFILE));
      dialog.GetEventHandler()->ProcessEvent(click);
      dialog.EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
    nExitCode = dialog.GetExitCode();
  }
  EXPECT_EQ(nExitCode, kExitInteractiveEnd);
  ASSERT_EQ(vecSeen.size(), 2u);
  EXPECT_EQ(vecSeen[0], "Logfiles (*.log)|*.log|All Files (*.*)|*.*");
  EXPECT_EQ(vecSeen[1], "0");
  const std::string strTrace = m_folder.Read("trace.txt");
  // The leading space is the one between the time and the event name. substr drops the last
  // character of the folder path, since the trace gives the folder without a closing separator.
  EXPECT_NE(
      strTrace.find(" filedialog " +
                    m_folder.Path("").string().substr(0, m_folder.Path("").string().size() - 1) +
                    "|sievra.log\n"),
      std::string::npos)
      << strTrace;
  EXPECT_TRUE(m_folder.Hits().empty());
  EXPECT_EQ(m_folder.StoredLastDate(), "<none>");  // nothing counted, nothing written
}

TEST_F(ImportDlgTest, CloseTimerDuringTheFileDialogEndsTheRunRightAfterIt) {
  // The file dialog stays open 2.5 s: the timed import and the close timer
  // both fire meanwhile, and the run ends as soon as the dialog is cancelled.
  CAnsweringHook hook([](wxDialog* pDialog) {
    if (dynamic_cast<wxFileDialog*>(pDialog) == nullptr) return static_cast<int>(wxID_OK);
    // A real nested loop is needed here: it keeps the dialog's timers firing while RunNested still
    // counts the file dialog as open.
    wxEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(2500);
    loop.Run();
    return static_cast<int>(wxID_CANCEL);
  });
  int nExitCode = -1;
  {
    CImportDlg dialog(Context(true));
    dialog.CallAfter([&dialog] {
      wxCommandEvent click(wxEVT_BUTTON, IDC_READ_LOGFILE);
      click.SetEventObject(dialog.FindWindow(IDC_READ_LOGFILE));
      dialog.GetEventHandler()->ProcessEvent(click);
    });
    dialog.ShowModal();
    nExitCode = dialog.GetExitCode();
  }
  EXPECT_EQ(nExitCode, kExitUnattendedDone);
  const long long nOpened = TraceTime("filedialog"), nBegin = TraceTime("import-begin");
  const long long nDeferred = TraceTime("close-deferred");
  const long long nCancel = TraceTime("filedialog-cancel"), nClose = TraceTime("close");
  ASSERT_TRUE(nOpened > 0 && nBegin > 0 && nDeferred > 0 && nCancel > 0 && nClose > 0)
      << m_folder.Read("trace.txt");
  // Expected course in ms: file dialog at about 0, import at 1000, close timer at 2000, which is
  // deferred, and cancel at 2500.
  EXPECT_LT(nOpened, nBegin);
  EXPECT_LT(nDeferred, nCancel);
  EXPECT_GE(nClose, nCancel);
  // The end has to come from the call that RunNested queues. The close timer keeps repeating, but
  // its next tick would be due only at about 3000 ms, some 500 ms after the cancel.
  EXPECT_LT(nClose - nCancel, 500);
  // Both rows come from the timed import, which ran behind the file dialog; the cancelled choice
  // added nothing.
  EXPECT_EQ(m_folder.Hits().size(), 2u);
  EXPECT_EQ(m_folder.StoredLastDate(), "27. Sep 2005  20:52:31");
}

// The failure ends the process through std::exit, so the dialog runs in a child process of the
// death test, which checks its exit code and its error output.
TEST_F(ImportDlgTest, DatabaseThatCannotBeOpenedShowsTheBoxAndEndsWithItsExitCode) {
  const std::string strDatabase = m_folder.Path("nowhere.mdb").string();
  m_folder.WriteSettings(m_folder.Path("sievra.log").string(), strDatabase);
  EXPECT_EXIT(
      {
        CAnsweringHook hook([](wxDialog* pDialog) {
          if (const std::optional<SBox> box = BoxOf(pDialog)) {
            // Boxes collected in a vector would be lost with the child process, so the box is
            // printed to stderr, where the pattern below is matched.
            std::fprintf(stderr, "box %s [%s] icon %d\n", box->strCaption.utf8_str().data(),
                         box->strText.utf8_str().data(), static_cast<int>(box->icon));
          }
          return wxID_OK;
        });
        CImportDlg dialog(Context(true));
        dialog.ShowModal();
      },
      ::testing::ExitedWithCode(kExitDatabaseFailure),
      "box zelbrun \\[Cannot open statistics database '.*nowhere.mdb'.\nProgram will abort\\] "
      "icon 0");
  // std::exit does not run the destructors of local objects, so the dialog's clean-up is skipped;
  // no mark may have been stored on the way out.
  EXPECT_EQ(m_folder.StoredLastDate(), "<none>");
}

}  // namespace
