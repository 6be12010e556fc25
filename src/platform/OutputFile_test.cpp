// WriteOutputFile: whole replacement, what a full disk, a device and a kill
// leave behind.
#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using zelbrun_test::ReadBytes;
using zelbrun_test::WriteBytes;

// The names in the folder, dot files included, so a temporary left behind shows up. They are
// sorted because the iterator gives them in no fixed order.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> vecNames;
  for (const auto& entry : fs::directory_iterator(folder)) {
    vecNames.push_back(entry.path().filename().string());
  }
  std::sort(vecNames.begin(), vecNames.end());
  return vecNames;
}

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_temp.Path().empty()); }
  zelbrun_test::CTempFolder m_temp;
  // Initialized from m_temp, which must therefore stay declared before it.
  fs::path m_path = m_temp.Path() / "rules.html";
};

TEST_F(OutputFileTest, ReplacesWholeKeepsModeAndLeavesNoTemporary) {
  std::string strError;
  // With this umask a new file gets 0666 less 027, which is 0640: read and write for the owner,
  // read for the group.
  const mode_t nOldMask = ::umask(027);
  ASSERT_TRUE(WriteOutputFile(m_path.string(), "first", strError)) << strError;
  ::umask(nOldMask);
  EXPECT_EQ(ReadBytes(m_path), "first");
  EXPECT_EQ(fs::status(m_path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // 0604 differs from what any new file would get under the umask above, so finding it again shows
  // that the mode was carried over.
  fs::permissions(m_path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(WriteOutputFile(m_path.string(), "second, longer", strError)) << strError;
  EXPECT_EQ(ReadBytes(m_path), "second, longer");
  EXPECT_EQ(fs::status(m_path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_EQ(Entries(m_temp.Path()), std::vector<std::string>{"rules.html"});

  // A symbolic link is written through; the link stays a link.
  const fs::path link = m_temp.Path() / "link.html";
  fs::create_symlink(m_path, link);
  ASSERT_TRUE(WriteOutputFile(link.string(), "third", strError)) << strError;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(m_path), "third");
}

TEST_F(OutputFileTest, FailuresNameTheReasonAndChangeNothing) {
  WriteBytes(m_path, "old report");
  struct SCase {
    std::string strPath;
    std::string strReason;
  };
  fs::create_directory(m_temp.Path() / "folder");
  // The cases fail at different steps: the missing folder when the temporary is created, the
  // folder at the type check, /dev/full in the write in place, and the empty path before any
  // system call.
  for (const SCase& c : std::vector<SCase>{
           {(m_temp.Path() / "no" / "such.html").string(), "No such file or directory"},
           {(m_temp.Path() / "folder").string(), "Is a directory"},
           {"/dev/full", "No space left on device"},
           {"", "No such file or directory"}}) {
    std::string strError;
    EXPECT_FALSE(WriteOutputFile(c.strPath, "new report", strError)) << c.strPath;
    EXPECT_EQ(strError, c.strReason) << c.strPath;
  }
  EXPECT_FALSE(fs::exists(m_temp.Path() / "no"));
  // The exact listing also shows that no failed call left a temporary.
  EXPECT_EQ(Entries(m_temp.Path()), (std::vector<std::string>{"folder", "rules.html"}));
  EXPECT_EQ(ReadBytes(m_path), "old report");

  // A device is written in place, not replaced.
  std::string strError;
  EXPECT_TRUE(WriteOutputFile("/dev/null", "into nothing", strError)) << strError;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A disk that fills up half-way: a child process may write only 4 KiB per
// file (RLIMIT_FSIZE; the signal ignored, so write fails with EFBIG).
TEST_F(OutputFileTest, FullDiskLeavesTheOldFileWhole) {
  // Written by the parent, which has no limit, so the old file may be longer than the 4096 bytes
  // allowed to the child.
  const std::string strOld(10000, 'o');
  WriteBytes(m_path, strOld);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The limit and the ignored signal stay in the child, which leaves by _exit so that it never
  // goes on into the parent's checks.
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string strError;
    // 100000 bytes pass the limit of 4096, so the temporary is partly filled when the write fails,
    // well before the rename.
    const bool bOk = WriteOutputFile(m_path.string(), std::string(100000, 'n'), strError);
    // The child's strError is out of the parent's reach, so the text goes back through the pipe.
    [[maybe_unused]] const ssize_t n = ::write(fds[1], strError.data(), strError.size());
    ::_exit(bOk ? 0 : 1);
  }
  ::close(fds[1]);
  char buffer[200] = {};
  // The parent has closed its write end, so this read returns even if the child ends without a
  // word. One byte less than the buffer is asked for.
  const ssize_t nRead = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 1);
  EXPECT_EQ(std::string(buffer, nRead > 0 ? static_cast<std::size_t>(nRead) : 0), "File too large");
  EXPECT_EQ(ReadBytes(m_path), strOld);
  EXPECT_EQ(Entries(m_temp.Path()), std::vector<std::string>{"rules.html"});
}

// Runs killed at random moments of a 16 MB write: the file is always the
// old one or the new one whole; what a killed run left is removed by the
// next write.
TEST_F(OutputFileTest, KilledWriterLeavesOldOrNewWhole) {
  const std::string strOld = "old report\n";
  const std::string strNew(16 << 20, 'n');
  // The fixed seed gives the same delays in each run, from 0 to just under 0.4 seconds; where a
  // kill lands still depends on the machine's speed.
  std::mt19937 random(19);
  // Both counts must end above zero, so the range of delays has to reach from before the end of a
  // 16 MB write to after it. A change to the size or the delays can upset that.
  int nOld = 0, nNew = 0;
  for (int i = 0; i < 20; ++i) {
    // Each round starts from the old text again, since the round before may have put the new one
    // in place.
    WriteBytes(m_path, strOld);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string strError;
      ::_exit(WriteOutputFile(m_path.string(), strNew, strError) ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 400000));
    ::kill(pid, SIGKILL);
    // Until the child is waited for, its process number stays taken, so the kill cannot hit
    // another process even if the child had already finished. The wait also makes sure that
    // nothing writes while the file is read below.
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    const std::string strNow = ReadBytes(m_path);
    // Only the length is printed, as the text may be 16 MB long.
    ASSERT_TRUE(strNow == strOld || strNow == strNew) << "run " << i << ": " << strNow.size();
    (strNow == strOld ? nOld : nNew) += 1;
  }
  std::string strError;
  // This write runs to its end, so its clean-up must clear whatever temporaries the 20 rounds
  // left; the listing after it then holds the report alone.
  ASSERT_TRUE(WriteOutputFile(m_path.string(), "last", strError)) << strError;
  EXPECT_EQ(Entries(m_temp.Path()), std::vector<std::string>{"rules.html"});
  std::cout << "killed runs that left the old file: " << nOld << ", the new one: " << nNew << "\n";
  // Kills came both during the write and after it.
  EXPECT_GT(nOld, 0);
  EXPECT_GT(nNew, 0);
}

}  // namespace
