/*
 * Tests the help context number, the names of the candidate books and the order of the search. The
 * fixture lays out an install prefix and a separate configured folder inside a temporary one. No
 * book is there until a test creates it with Touch, so each test decides what the search can find.
 */
#include "app/HelpBook.h"
#include "platform/FileTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class HelpBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_root.empty());
    fs::create_directories(m_root / "prefix" / "bin");
    fs::create_directories(m_root / "prefix" / "share" / "zelbrun");
    fs::create_directories(m_root / "configured");
  }
  void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

  zelbrun_test::CTempFolder m_temp;
  // Must stay below m_temp: members are initialised in the order of declaration, and this one
  // reads the path from it.
  fs::path m_root = m_temp.Path();
};

TEST_F(HelpBookTest, ContextIsTemplateIdAboveHelpBase) {
  // The template id 102 is 0x66, which gives 0x20000 + 0x66 = 0x20066.
  EXPECT_EQ(kHelpContextMainDialog, 0x20066);
}

TEST_F(HelpBookTest, BookIsNamedAfterTheExecutable) {
  const auto vec = HelpBookCandidates("/opt/x/bin/other.exe", "/usr/share/zelbrun");
  ASSERT_EQ(vec.size(), 3u);
  EXPECT_EQ(vec[0], "/opt/x/bin/other.htb");
  EXPECT_EQ(vec[1], "/opt/x/share/zelbrun/other.htb");
  EXPECT_EQ(vec[2], "/usr/share/zelbrun/other.htb");
}

// The books are added from the last place searched to the first. Earlier ones stay on disk, so
// each new book has to win over those already there.
TEST_F(HelpBookTest, BesideTheExecutableWinsOverTheInstall) {
  const std::string strExe = (m_root / "prefix" / "bin" / "zelbrun").string();
  const std::string strConfigured = (m_root / "configured").string();
  EXPECT_EQ(FindHelpBook(strExe, strConfigured), "");

  Touch(m_root / "configured" / "zelbrun.htb");
  EXPECT_EQ(FindHelpBook(strExe, strConfigured), (m_root / "configured" / "zelbrun.htb").string());

  Touch(m_root / "prefix" / "share" / "zelbrun" / "zelbrun.htb");
  EXPECT_EQ(FindHelpBook(strExe, strConfigured),
            (m_root / "prefix" / "share" / "zelbrun" / "zelbrun.htb").string());

  Touch(m_root / "prefix" / "bin" / "zelbrun.htb");
  EXPECT_EQ(FindHelpBook(strExe, strConfigured),
            (m_root / "prefix" / "bin" / "zelbrun.htb").string());
}

TEST_F(HelpBookTest, FolderOrOtherNameIsNoBook) {
  const std::string strExe = (m_root / "prefix" / "bin" / "zelbrun").string();
  // This folder has exactly the name looked for, so only the test for a regular file rules it out.
  // The two files after it differ in letter case or extension.
  fs::create_directories(m_root / "prefix" / "bin" / "zelbrun.htb");
  Touch(m_root / "prefix" / "bin" / "Zelbrun.htb");
  Touch(m_root / "prefix" / "bin" / "zelbrun.hlp");
  EXPECT_EQ(FindHelpBook(strExe, ""), "");
}

}  // namespace
