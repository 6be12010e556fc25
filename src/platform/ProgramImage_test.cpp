/*
 * Checks the three functions against the live system: the test's own executable, files made in a
 * temporary folder, and a real exec. Since a successful exec would replace the test program
 * itself, that case runs in a forked child and reports through its exit code, while the failing
 * cases run in the test process.
 */
#include "platform/ProgramImage.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/FileTestSupport.h"

using zelbrun_test::CTempFolder;

TEST(ProgramImage, OwnExecutablePathNamesThisTestProgram) {
  const std::string strPath = OwnExecutablePath();
  ASSERT_FALSE(strPath.empty());
  EXPECT_EQ('/', strPath.front());
  EXPECT_TRUE(IsExecutableFile(strPath));
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), strPath);
}

TEST(ProgramImage, ExecutableFileIsARegularFileWithTheExecuteBit) {
  CTempFolder dir;
  const std::string strPlain = (dir.Path() / "plain").string();
  std::ofstream(strPlain) << "#!/bin/sh\n";
  EXPECT_FALSE(IsExecutableFile(strPlain));
  // The same file is tested before and after, so only the added bit can change the answer.
  std::filesystem::permissions(strPlain, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_TRUE(IsExecutableFile(strPlain));
  EXPECT_FALSE(IsExecutableFile(dir.Path().string()));  // a folder has the bit, but is no program
  EXPECT_FALSE(IsExecutableFile((dir.Path() / "missing").string()));
}

TEST(ProgramImage, ReplacedProcessRunsTheProgramWithArgvAsGiven) {
  // The child becomes a shell that checks the argv[0] it was given (the
  // name the profile is taken from) and exits with its own code.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The kernel lists arguments separated by NUL in cmdline; tr puts each on its own line, head
    // keeps argv[0] and grep -x demands a full match. A match exits with 7, anything else with 1.
    char* argv[] = {const_cast<char*>("/opt/elsewhere/zelbrun-copy"), const_cast<char*>("-c"),
                    const_cast<char*>("tr '\\0' '\\n' </proc/$$/cmdline | head -1 | "
                                      "grep -qx /opt/elsewhere/zelbrun-copy && exit 7; exit 1"),
                    nullptr};
    ReplaceProcessImage("/bin/sh", argv);
    // Reached only when the exec fails. _exit skips the exit handlers and stream buffers copied
    // from the parent, and 99 differs from both shell codes.
    _exit(99);
  }
  int nStatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(7, WEXITSTATUS(nStatus));
}

TEST(ProgramImage, MissingProgramReturnsItsErrno) {
  char* argv[] = {const_cast<char*>("zelbrun"), nullptr};
  EXPECT_EQ(ENOENT, ReplaceProcessImage("/nonexistent/zelbrun-gui", argv));
  CTempFolder dir;
  std::ofstream(dir.Path() / "noexec") << "#!/bin/sh\n";
  // The new file lacks the execute bit, hence EACCES instead of ENOENT.
  EXPECT_EQ(EACCES, ReplaceProcessImage((dir.Path() / "noexec").string(), argv));
}
