/*
 * Checks CLockedFile on POSIX against real files: reading, path handling, failed opens and the
 * lock that an open file holds. Each test starts from one small file that the fixture writes into
 * a temporary folder. The lock tests set one holder against another, be it a second CLockedFile, a
 * bare descriptor with flock or a forked child, and check that the file can be opened again once
 * the holder has let go.
 */
#include "platform/LockedFile.h"
#include "platform/FileTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class LockedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works on an empty
    // path.
    ASSERT_FALSE(m_temp.Path().empty());
    m_strDir = m_temp.Path().string();
    m_strFile = m_strDir + "/sievra.log";
    // The unnamed stream is closed at the end of this statement, so all 19 bytes are in the file
    // before a test opens it.
    std::ofstream(m_strFile, std::ios::binary) << "line one\r\nline two\n";
  }

  std::string ReadAll(CLockedFile& file) {
    std::string strData;
    // Smaller than the 19 bytes of the file, so the text has to be joined from several reads. The
    // check after the loop tells the end (0) from an error (-1).
    char buffer[5];
    long nRead;
    while ((nRead = file.Read(buffer, sizeof buffer)) > 0) strData.append(buffer, nRead);
    EXPECT_EQ(nRead, 0);
    return strData;
  }

  zelbrun_test::CTempFolder m_temp;
  std::string m_strDir;
  std::string m_strFile;
};

TEST_F(LockedFileTest, OpensAndReadsToTheEnd) {
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_strFile));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetFilePath(), m_strFile);
  EXPECT_EQ(ReadAll(file), "line one\r\nline two\n");
  EXPECT_EQ(file.Read(nullptr, 0), 0);
}

TEST_F(LockedFileTest, ReadAtLeavesTheSequentialReadWhereItWas) {
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_strFile));
  char head[5];
  ASSERT_EQ(file.Read(head, sizeof head), 5);
  char part[16];
  ASSERT_EQ(file.ReadAt(10, part, 8), 8);
  EXPECT_EQ(std::string(part, 8), "line two");
  // Offset 15 of 19 leaves 4 bytes, "two" and the newline, though 16 are asked for. Offset 19 is
  // exactly the end and gives 0, not an error.
  EXPECT_EQ(file.ReadAt(15, part, sizeof part), 4);  // up to the end
  EXPECT_EQ(file.ReadAt(19, part, sizeof part), 0);
  EXPECT_EQ(file.ReadAt(1000, part, sizeof part), 0);
  EXPECT_EQ(ReadAll(file), "one\r\nline two\n");
  file.Close();
  EXPECT_EQ(file.ReadAt(0, part, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(LockedFileTest, BackslashPathOpens) {
  std::string strWindowsStyle = m_strFile;
  for (char& c : strWindowsStyle) {
    if (c == '/') c = '\\';
  }
  CLockedFile file;
  ASSERT_TRUE(file.Open(strWindowsStyle));
  EXPECT_EQ(file.GetFilePath(), m_strFile);
  EXPECT_EQ(ReadAll(file), "line one\r\nline two\n");
}

TEST_F(LockedFileTest, RelativePathGetsTheCurrentDirectory) {
  std::filesystem::create_directory(m_strDir + "/sub");
  std::ofstream(m_strDir + "/sub/x.log") << "x";
  const std::filesystem::path oldDir = std::filesystem::current_path();
  std::filesystem::current_path(m_strDir);
  CLockedFile file;
  const bool bOpened = file.Open("sub\\x.log");
  const std::string strFullPath = file.GetFilePath();
  // The current folder belongs to the whole process, so it is put back before the checks.
  std::filesystem::current_path(oldDir);
  EXPECT_TRUE(bOpened);
  // The system reports the current folder with symbolic links resolved, so the expected path is
  // resolved too.
  EXPECT_EQ(strFullPath, std::filesystem::canonical(m_strDir).string() + "/sub/x.log");
}

TEST_F(LockedFileTest, FailedOpensReturnFalse) {
  const std::string strFifo = m_strDir + "/fifo.log";
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
  // A FIFO without writer must fail at once instead of blocking the open.
  const std::string cases[] = {
      m_strDir + "/missing.log", m_strDir, m_strDir + "/", "", strFifo, "/dev/null"};
  for (const std::string& strPath : cases) {
    CLockedFile file;
    EXPECT_FALSE(file.Open(strPath)) << strPath;
    EXPECT_FALSE(file.IsOpen()) << strPath;
    char c;
    EXPECT_EQ(file.Read(&c, 1), -1) << strPath;
  }
  CLockedFile file;
  EXPECT_FALSE(file.Open(m_strDir + "/missing.log"));
  EXPECT_EQ(file.GetFilePath(), m_strDir + "/missing.log");  // for the error message
}

TEST_F(LockedFileTest, UnreadableFileFails) {
  const std::string strReadable = m_strFile + ".readable";
  std::ofstream(strReadable) << "27 Sep  105 20:52:28 --- New match\n";
  // The umask may have taken the read right for others away at creation (077 would leave 0600), so
  // the mode is set outright.
  ASSERT_EQ(chmod(strReadable.c_str(), 0644), 0);
  ASSERT_EQ(chmod(m_strFile.c_str(), 0), 0);
  ASSERT_EQ(chmod(m_strDir.c_str(), 0755), 0);  // the folder itself is open to all
  // File permissions do not bind root, so the opens run in a child process
  // as the user "nobody" when the tests run as root. Exit code 0: the
  // unreadable file failed and the readable one opened.
  auto openBoth = [&] {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) std::_Exit(3);
    CLockedFile unreadable;
    CLockedFile readable;
    // The exit code is a bit mask: 1 for an unreadable file that opened, 2 for a readable one that
    // failed. The readable file shows that a failure comes from the mode and not from the folder.
    std::_Exit((unreadable.Open(m_strFile) ? 1 : 0) | (readable.Open(strReadable) ? 0 : 2));
  };
  EXPECT_EXIT(openBoth(), testing::ExitedWithCode(0), "");
}

TEST_F(LockedFileTest, SecondOpenFailsUntilTheFirstCloses) {
  CLockedFile first;
  ASSERT_TRUE(first.Open(m_strFile));
  {
    CLockedFile second;
    // A flock lock belongs to the open file, not to the process, so two opens conflict even inside
    // one process.
    EXPECT_FALSE(second.Open(m_strFile));
    EXPECT_FALSE(second.IsOpen());
  }
  // A writer that asks for the lock does not get it while the import runs.
  const int hWriter = open(m_strFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(hWriter, 0);
  // LOCK_NB makes a refused lock return EWOULDBLOCK; without it the test would hang here.
  EXPECT_NE(flock(hWriter, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  first.Close();
  EXPECT_EQ(flock(hWriter, LOCK_EX | LOCK_NB), 0);
  // The writer now has the exclusive lock itself and must drop it before the third open can
  // succeed.
  close(hWriter);

  CLockedFile third;
  EXPECT_TRUE(third.Open(m_strFile));
}

TEST_F(LockedFileTest, DestructorReleasesTheLock) {
  {
    CLockedFile file;
    ASSERT_TRUE(file.Open(m_strFile));
  }
  CLockedFile again;
  EXPECT_TRUE(again.Open(m_strFile));
}

TEST_F(LockedFileTest, FileLockedByAnotherProcessFails) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child locks the file, says so, and holds the lock until told to end.
    close(toParent[0]);
    // The child's copy of this write end must go, or its read below would never see the pipe end
    // when the parent closes its own.
    close(toChild[1]);
    const int hFile = open(m_strFile.c_str(), O_RDONLY);
    // A shared lock is enough to make the parent's Open fail, so Open cannot be content with a
    // shared lock of its own.
    const char cReady = (hFile >= 0 && flock(hFile, LOCK_SH) == 0) ? 'y' : 'n';
    (void)!write(toParent[1], &cReady, 1);
    char cEnd;
    (void)!read(toChild[0], &cEnd, 1);
    _exit(0);
  }
  // With the parent's copy closed, the read below returns 0 instead of hanging if the child dies
  // before it reports.
  close(toParent[1]);
  close(toChild[0]);
  char cReady = 0;
  ASSERT_EQ(read(toParent[0], &cReady, 1), 1);
  EXPECT_EQ(cReady, 'y');

  CLockedFile file;
  EXPECT_FALSE(file.Open(m_strFile));

  close(toChild[1]);  // the child ends, and its lock with it
  int nStatus = 0;
  // The lock is gone for certain only when the child has ended, so the second Open waits for that.
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  close(toParent[0]);
  EXPECT_TRUE(file.Open(m_strFile));
}

TEST_F(LockedFileTest, OpenClosesThePreviousFile) {
  const std::string strOther = m_strDir + "/other.log";
  std::ofstream(strOther) << "other";
  CLockedFile file;
  ASSERT_TRUE(file.Open(m_strFile));
  ASSERT_TRUE(file.Open(strOther));
  EXPECT_EQ(ReadAll(file), "other");
  CLockedFile first;
  EXPECT_TRUE(first.Open(m_strFile));  // no longer locked
}

}  // namespace
