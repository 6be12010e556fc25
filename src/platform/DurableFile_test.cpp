// CDurableFile on the system at hand (POSIX or Windows): reads, whole
// replacements, and the prepared replacement with what a killed process
// leaves of it.
#include "platform/DurableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using zelbrun_test::ReadBytes;

// Writes the file, and its folders first.
void WriteBytes(const fs::path& path, std::string_view strBytes) {
  // An existing folder is no error here, so a test may write into the same folder repeatedly.
  fs::create_directories(path.parent_path());
  zelbrun_test::WriteBytes(path, strBytes);
}

// The "Zelbrun" folder under m_dir does not exist until a test or the code under test creates it,
// so a test can start with both file and folder missing.
class DurableFileTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; with an empty m_dir, m_path would be
  // relative to the working directory.
  void SetUp() override { ASSERT_FALSE(m_dir.empty()); }

  // Sorted because directory_iterator promises no order. Hidden names are listed too, so a
  // leftover temporary file makes a comparison fail.
  std::vector<std::string> Entries(const fs::path& folder) const {
    std::vector<std::string> vecNames;
    for (const auto& entry : fs::directory_iterator(folder)) {
      vecNames.push_back(entry.path().filename().string());
    }
    std::sort(vecNames.begin(), vecNames.end());
    return vecNames;
  }

  // The order of these three matters: each later initializer reads the member before it.
  zelbrun_test::CTempFolder m_temp;
  fs::path m_dir = m_temp.Path();
  fs::path m_path = m_dir / "Zelbrun" / "zelbrun.conf";
};

TEST_F(DurableFileTest, ReadTellsMissingFromFailed) {
  // Starts non-empty so that the check below proves that Read clears it even when the file is
  // missing.
  std::string strText = "old", strReason;
  CDurableFile missing(m_path.string());
  EXPECT_EQ(missing.Read(1 << 20, strText, strReason), CDurableFile::ERead::Missing);
  EXPECT_EQ(strText, "");

  fs::create_directories(m_path);  // a folder where the file should be
  EXPECT_EQ(missing.Read(1 << 20, strText, strReason), CDurableFile::ERead::Failed);
  EXPECT_EQ(strReason, "Is a directory");
  fs::remove(m_path);

  WriteBytes(m_path, std::string(2000, 'x'));
  // 2000 bytes exceed the limit of 1000. The reason gives the limit in whole MiB, and 1000 >> 20
  // is 0.
  EXPECT_EQ(missing.Read(1000, strText, strReason), CDurableFile::ERead::Failed);
  EXPECT_EQ(strReason, "larger than 0 MiB");
  EXPECT_EQ(strText, "");
  EXPECT_EQ(missing.Read(1 << 20, strText, strReason), CDurableFile::ERead::Ok);
  EXPECT_EQ(strText, std::string(2000, 'x'));
}

TEST_F(DurableFileTest, ReplaceCreatesTheFoldersAndLeavesOnlyTheFile) {
  CDurableFile file(m_path.string());
  std::string strError;
  ASSERT_TRUE(file.Replace("[Settings]\r\nA=1\r\n", strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "[Settings]\r\nA=1\r\n");
  ASSERT_TRUE(file.Replace("B=2\n", strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "B=2\n");
  EXPECT_EQ(Entries(m_path.parent_path()), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(DurableFileTest, ReplaceOfAFolderFailsAndLeavesIt) {
  fs::create_directories(m_path);
  CDurableFile file(m_path.string());
  std::string strError;
  // On POSIX the temporary file is written and the rename onto the folder fails, so it must be
  // unlinked; on Windows BeginWrite refuses before one is created.
  EXPECT_FALSE(file.Replace("x", strError));
  EXPECT_FALSE(strError.empty());
  EXPECT_TRUE(fs::is_directory(m_path));
  EXPECT_EQ(Entries(m_path.parent_path()), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(DurableFileTest, PreparedFileTakesEffectOnlyWhenCommitted) {
  WriteBytes(m_path, "old");
  CDurableFile file(m_path.string());
  std::string strError;
  ASSERT_TRUE(file.Prepare("new", 42, strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "old");
  EXPECT_EQ(Entries(m_path.parent_path()),
            (std::vector<std::string>{".zelbrun.conf.import-42", "zelbrun.conf"}));
  ASSERT_TRUE(file.CommitPrepared(strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "new");
  EXPECT_EQ(Entries(m_path.parent_path()), std::vector<std::string>{"zelbrun.conf"});
  // The first commit reset m_prepared, so a second finds nothing to put in place.
  EXPECT_FALSE(file.CommitPrepared(strError));

  ASSERT_TRUE(file.Prepare("newer", 43, strError));
  file.DiscardPrepared();
  EXPECT_EQ(ReadBytes(m_path), "new");
  EXPECT_EQ(Entries(m_path.parent_path()), std::vector<std::string>{"zelbrun.conf"});
}

// What a killed process leaves: the next run decides by the database.
TEST_F(DurableFileTest, AbandonedPreparedFileIsPutInPlaceExactlyWhenCommitted) {
  // The largest 64-bit number, at the edge of ImportNumberOf's overflow check: before the last
  // digit 5, nNumber equals (kMax - 5) / 10 and passes; a last digit 6 would be refused.
  const fs::path left = m_path.parent_path() / ".zelbrun.conf.import-18446744073709551615";
  for (const bool bCommitted : {false, true}) {
    SCOPED_TRACE(bCommitted);
    // Both files are written anew in each pass, since ResolveAbandoned deletes or renames the
    // prepared one. No handle stays open on it, as after a killed process.
    WriteBytes(m_path, "old");
    WriteBytes(left, "new");
    CDurableFile file(m_path.string());
    std::vector<std::uint64_t> vecAsked;
    EXPECT_EQ(file.ResolveAbandoned([&](std::uint64_t nNumber) {
      vecAsked.push_back(nNumber);
      return bCommitted;
    }),
              bCommitted);
    EXPECT_EQ(vecAsked, std::vector<std::uint64_t>{18446744073709551615ull});
    EXPECT_EQ(ReadBytes(m_path), bCommitted ? "new" : "old");
    EXPECT_EQ(Entries(m_path.parent_path()), std::vector<std::string>{"zelbrun.conf"});
  }
}

TEST_F(DurableFileTest, PreparedFileOfALiveWriterIsLeftAlone) {
  WriteBytes(m_path, "old");
  CDurableFile writer(m_path.string());
  std::string strError;
  ASSERT_TRUE(writer.Prepare("theirs", 5, strError)) << strError;
  CDurableFile other(m_path.string());
  bool bAsked = false;
  // The callback would record the call and answer "committed", so asking about the held file would
  // fail the next check too.
  EXPECT_FALSE(other.ResolveAbandoned([&](std::uint64_t) { return bAsked = true; }));
  EXPECT_FALSE(bAsked);
  ASSERT_TRUE(writer.CommitPrepared(strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "theirs");
}

}  // namespace
