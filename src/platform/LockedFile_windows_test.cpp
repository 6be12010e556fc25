// The log opened with no sharing (Windows): what another program's handle
// does to the open, and what the open does to another program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileTestSupport.h"
#include "platform/LockedFile.h"

namespace {

namespace fs = std::filesystem;

class LockedFileWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    std::ofstream(m_file, std::ios::binary) << "line one\r\nline two\n";
  }

  // A handle as another program opens the file: to read or to write, with
  // the share mode that it gives.
  static HANDLE OpenAsOther(const fs::path& path, DWORD nAccess, DWORD nShare) {
    return CreateFileW(path.wstring().c_str(), nAccess, nShare, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  std::string ReadAll(CLockedFile& file) {
    std::string strText;
    char buffer[7];
    long nRead = 0;
    while ((nRead = file.Read(buffer, sizeof buffer)) > 0)
      strText.append(buffer, static_cast<std::size_t>(nRead));
    EXPECT_EQ(nRead, 0);
    return strText;
  }

  zelbrun_test::CTempFolder m_temp;
  fs::path m_dir = m_temp.Path();
  fs::path m_file = m_dir / "sievra.log";
};

TEST_F(LockedFileWindowsTest, ReadsTheBytesAsTheyAreWithAnAbsolutePath) {
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_file.string())) << file.GetOpenError();
  EXPECT_EQ(ReadAll(file), "line one\r\nline two\n");
  EXPECT_EQ(file.GetFilePath(), m_file.string());
  file.Close();

  // Forward slashes and a path relative to the current folder work too.
  const fs::path old = fs::current_path();
  fs::current_path(m_dir);
  CLockedFile relative;
  EXPECT_TRUE(relative.Open("sievra.log"));
  EXPECT_EQ(fs::path(relative.GetFilePath()), m_file);
  fs::current_path(old);
  std::string strSlashes = m_file.string();
  for (char& ch : strSlashes) ch = ch == '\\' ? '/' : ch;
  relative.Close();
  EXPECT_TRUE(relative.Open(strSlashes));
}

TEST_F(LockedFileWindowsTest, ReadAtLeavesTheSequentialReadWhereItWas) {
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_file.string())) << file.GetOpenError();
  char head[5];
  ASSERT_EQ(file.Read(head, sizeof head), 5);
  char part[16];
  ASSERT_EQ(file.ReadAt(10, part, 8), 8);
  EXPECT_EQ(std::string(part, 8), "line two");
  EXPECT_EQ(file.ReadAt(15, part, sizeof part), 4);  // up to the end
  EXPECT_EQ(file.ReadAt(1000, part, sizeof part), 0);
  EXPECT_EQ(ReadAll(file), "one\r\nline two\n");
}

TEST_F(LockedFileWindowsTest, WhileTheImportHoldsTheLogNoOtherProgramOpensIt) {
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_file.string()));
  for (const DWORD nAccess : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{FILE_APPEND_DATA}}) {
    const HANDLE hOther =
        OpenAsOther(m_file, nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(hOther, INVALID_HANDLE_VALUE) << "access " << nAccess;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (hOther != INVALID_HANDLE_VALUE) CloseHandle(hOther);
  }
  file.Close();
  const HANDLE hOther = OpenAsOther(m_file, GENERIC_WRITE, 0);
  EXPECT_NE(hOther, INVALID_HANDLE_VALUE);  // closed: the filter writes again
  CloseHandle(hOther);
}

TEST_F(LockedFileWindowsTest, ALogThatAnotherProgramHasOpenIsPassedOver) {
  // Whatever share mode the other program gives: the import asks for none.
  for (const DWORD nShare : {DWORD{0}, DWORD{FILE_SHARE_READ},
                             DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    const HANDLE hOther = OpenAsOther(m_file, GENERIC_WRITE, nShare);
    ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
    CLockedFile file;
    EXPECT_FALSE(file.Open(m_file.string())) << "share " << nShare;
    EXPECT_EQ(file.GetOpenError(), "locked by another program");
    EXPECT_FALSE(file.IsOpen());
    CloseHandle(hOther);
    EXPECT_TRUE(file.Open(m_file.string()));
  }
}

TEST_F(LockedFileWindowsTest, FailedOpensSayWhy) {
  fs::create_directory(m_dir / "folder.log");
  const struct {
    std::string strPath;
    const char* pszError;
  } cases[] = {
      {(m_dir / "missing.log").string(), "No such file or directory"},
      {(m_dir / "no folder" / "x.log").string(), "No such file or directory"},
      {(m_dir / "folder.log").string(), "Is a directory"},
      {"", "no file is named"},
      {"\\\\.\\NUL", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strPath);
    CLockedFile file;
    EXPECT_FALSE(file.Open(c.strPath));
    EXPECT_EQ(file.GetOpenError(), c.pszError);
    EXPECT_FALSE(file.IsOpen());
  }
}

// The settings give the path in the ANSI code page; the file API gets it in
// UTF-16.
TEST_F(LockedFileWindowsTest, PathInTheAnsiCodePageOpens) {
  ASSERT_EQ(GetACP(), 1252u) << "the test's path is written in code page 1252";
  std::ofstream(m_dir / L"M\u00E4rz.log", std::ios::binary) << "x\n";
  CLockedFile file;
  EXPECT_TRUE(file.Open(m_dir.string() + "\\M\xE4rz.log")) << file.GetOpenError();
  EXPECT_EQ(ReadAll(file), "x\n");
}

TEST_F(LockedFileWindowsTest, ReadOfAClosedFileFails) {
  CLockedFile file;
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), -1);
}

}  // namespace
