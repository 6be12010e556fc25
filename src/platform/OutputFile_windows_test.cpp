/*
 * Runs WriteOutputFile against real files in a temporary folder, and against a device. The two
 * folder tests hold a file open through CreateFileW with share mode 0 while they write, then check
 * bytes, surviving names and the number of entries. That count also catches a leftover temporary
 * file whose name the test does not know.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FileTestSupport.h"
#include "platform/OutputFile.h"

using zelbrun_test::CTempFolder;
using zelbrun_test::ReadBytes;
using zelbrun_test::WriteBytes;

namespace {

std::size_t CountEntries(const std::filesystem::path& folder) {
  std::size_t nCount = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++nCount;
  return nCount;
}

}  // namespace

TEST(OutputFileWindowsTest, ReplacesWholeAndRemovesWhatKilledRunsLeft) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path target = folder.Path() / "report.html";
  // A killed run's temporary file goes; a live run's (held open) stays; a
  // name of another shape is never touched.
  WriteBytes(folder.Path() / ".report.html.ab12cd", "left");
  // "notmine" has seven characters, where the endings of the other two files have six.
  WriteBytes(folder.Path() / ".report.html.notmine", "other");
  const std::filesystem::path live = folder.Path() / ".report.html.zz99zz";
  WriteBytes(live, "live");
  // Share mode 0 refuses other opens, also for deletion, until hLive is closed, so the handle must
  // outlive both writes below.
  const HANDLE hLive = CreateFileW(live.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hLive, INVALID_HANDLE_VALUE);

  std::string strError;
  // 3 << 20 is 3,145,728 bytes; the 10 bytes written next must leave no tail of them.
  for (const std::string& strData : {std::string(3 << 20, 'x'), std::string("line\nnext\n")}) {
    ASSERT_TRUE(WriteOutputFile(target.string(), strData, strError)) << strError;
    EXPECT_EQ(ReadBytes(target), strData);  // "\n" stays "\n"
  }
  CloseHandle(hLive);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / ".report.html.ab12cd"));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / ".report.html.notmine"));
  EXPECT_TRUE(std::filesystem::exists(live));
  // The three are report.html, the "notmine" file and the live one.
  EXPECT_EQ(CountEntries(folder.Path()), 3u);
}

TEST(OutputFileWindowsTest, FailuresNameTheReasonAndChangeNothing) {
  CTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  std::filesystem::create_directory(folder.Path() / "folder");
  const std::filesystem::path target = folder.Path() / "locked.txt";
  WriteBytes(target, "old");
  // Held open by another program without sharing: it cannot be replaced.
  const HANDLE hHeld = CreateFileW(target.wstring().c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
  // Three different causes: the parent folder is missing, the target is itself a folder, the
  // target is locked.
  for (const std::filesystem::path& path :
       {folder.Path() / "missing" / "out.txt", folder.Path() / "folder", target}) {
    std::string strError;
    EXPECT_FALSE(WriteOutputFile(path.string(), "new", strError)) << path;
    EXPECT_FALSE(strError.empty()) << path;
  }
  // Must come before ReadBytes, since the handle shares no read access.
  CloseHandle(hHeld);
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
  // The two are "folder" and locked.txt.
  EXPECT_EQ(CountEntries(folder.Path()), 2u);  // no temporary file stays
}

TEST(OutputFileWindowsTest, DeviceIsWrittenInPlace) {
  std::string strError;
  // NUL discards what it gets, so only the result can be checked.
  EXPECT_TRUE(WriteOutputFile("NUL", "text", strError)) << strError;
}
