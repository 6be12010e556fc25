/*
 * Checks CSettingsStore against real files: the path rule, reads, writes, failures and the
 * two-step write. A common pattern is to lay down a file, act through a store, then compare the
 * file's exact bytes and the folder's full list of names, so that a stray temporary file fails a
 * test just as wrong content does. Tests that need a dying process, a full disk or a second writer
 * fork a child. The child reports through its exit status or its death, because a check that fails
 * inside it would not reach the parent's result.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using zelbrun_test::ReadBytes;
using zelbrun_test::WriteBytes;

// The names are sorted because directory_iterator gives them in no fixed order. Dot files are
// included, which is what makes leftover temporary and prepared files show up in the comparisons.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> vecNames;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    vecNames.push_back(entry.path().filename().string());
  }
  std::sort(vecNames.begin(), vecNames.end());
  return vecNames;
}

// The mask drops the file type, so a regular file's 0100600 becomes 0600. When stat fails, the
// zeroed struct gives 0 besides the reported failure. Symbolic links are followed.
mode_t ModeBits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Every test works in a fresh temporary folder, never in the user's home.
class SettingsStoreTest : public testing::Test {
 protected:
  // With an empty m_folder the paths in the tests would be relative and land in the current
  // directory. A fatal failure in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(m_folder.empty()); }

  zelbrun_test::CTempFolder m_temp;
  // Must stay declared after m_temp, since its initializer reads it.
  fs::path m_folder = m_temp.Path();
};

// --- where the file lies

struct FilePathCase {
  // Becomes part of the test's name through the generator lambda below, so it must be unique and
  // hold only letters, digits and underscores.
  const char* pszName;
  // The whole environment for the case, as "NAME=value" strings; the variables of the process
  // running the tests play no part.
  std::vector<std::string> vecEntries;
  std::string strExpected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FilePathCase. Without it, failure messages would show the struct as raw bytes.
void PrintTo(const FilePathCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class SettingsFilePathTest : public testing::TestWithParam<FilePathCase> {};

TEST_P(SettingsFilePathTest, FollowsXdgConfigHome) {
  EXPECT_EQ(CSettingsStore::FilePath(CEnvironment(GetParam().vecEntries), "Zelbrun", "zelbrun"),
            GetParam().strExpected);
}

// An XDG_CONFIG_HOME that is unset, empty or relative must give the same path as HOME alone. In
// the last case HOME is present but empty, which must give no path at all rather than
// "/.config/...".
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFilePathTest,
    testing::Values(
        FilePathCase{
            "XdgConfigHome", {"HOME=/h", "XDG_CONFIG_HOME=/cfg"}, "/cfg/Zelbrun/zelbrun.conf"},
        FilePathCase{
            "XdgWithTrailingSlash", {"XDG_CONFIG_HOME=/cfg/"}, "/cfg/Zelbrun/zelbrun.conf"},
        FilePathCase{"XdgUnset", {"HOME=/home/u"}, "/home/u/.config/Zelbrun/zelbrun.conf"},
        FilePathCase{"XdgEmpty",
                     {"XDG_CONFIG_HOME=", "HOME=/home/u"},
                     "/home/u/.config/Zelbrun/zelbrun.conf"},
        FilePathCase{"XdgRelative",
                     {"XDG_CONFIG_HOME=cfg", "HOME=/home/u"},
                     "/home/u/.config/Zelbrun/zelbrun.conf"},
        FilePathCase{"NeitherXdgNorHome", {"HOME="}, ""}),
    [](const testing::TestParamInfo<FilePathCase>& info) { return info.param.pszName; });

// The dot in "Other.Name" shows that ".conf" is appended and does not replace what looks like an
// extension.
TEST(SettingsFilePathTest, UsesVendorAndProfileAsGiven) {
  EXPECT_EQ(CSettingsStore::FilePath(CEnvironment({"XDG_CONFIG_HOME=/c"}), "V", "Other.Name"),
            "/c/V/Other.Name.conf");
}

// --- reading and writing through the file (the text cases: IniText_test)

TEST_F(SettingsStoreTest, ReadsAndWritesTheValueInTheFile) {
  // The file spells its names in lower case while the calls use mixed case. The lookup must match
  // them anyway, and the write must keep the file's own spelling, its comment line and its CR LF
  // endings.
  const fs::path path = m_folder / "zelbrun.conf";
  WriteBytes(path, "; mine\r\n[settings]\r\nlastdate=old\r\n");
  CSettingsStore store(path.string());
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", "<default>"), "old");
  ASSERT_TRUE(store.WriteProfileString("Settings", "LastDate", "01. Jan 1900  00:00:01"));
  EXPECT_EQ(ReadBytes(path), "; mine\r\n[settings]\r\nlastdate=01. Jan 1900  00:00:01\r\n");
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", "<default>"), "01. Jan 1900  00:00:01");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
  // A file holding a NUL byte is no text: the default, and no write.
  WriteBytes(path, "[Settings]\nLastDate=x\nA=\0\n"s);
  // LastDate stands before the NUL byte and could be found, but ReadText refuses the text as a
  // whole. The "s" suffix on the literals matters: a plain literal would end at the NUL and the
  // file would be valid text.
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", "<default>"), "<default>");
  EXPECT_FALSE(store.WriteProfileString("Settings", "LastDate", "y"));
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=x\nA=\0\n"s);
}

TEST_F(SettingsStoreTest, ReadingAMissingFileGivesTheDefaultAndCreatesNothing) {
  // The parent folder is missing too, so the empty listing at the end shows that a read makes
  // neither the file nor its folder.
  const CSettingsStore store((m_folder / "Zelbrun" / "zelbrun.conf").string());
  EXPECT_EQ(store.GetProfileString("Settings", "SievraLogPath", "C:\\x\\sievra.log"),
            "C:\\x\\sievra.log");
  EXPECT_TRUE(FolderEntries(m_folder).empty());
}

TEST_F(SettingsStoreTest, ReadingSomethingThatIsNoSettingsFileGivesTheDefault) {
  const fs::path folderPath = m_folder / "folder.conf";
  fs::create_directory(folderPath);
  EXPECT_EQ(CSettingsStore(folderPath.string()).GetProfileString("Settings", "A", "d"), "d");

  // A FIFO must neither block the read nor count as a file.
  const fs::path fifoPath = m_folder / "fifo.conf";
  ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  EXPECT_EQ(CSettingsStore(fifoPath.string()).GetProfileString("Settings", "A", "d"), "d");

  // A file larger than any settings file: the value at its start is not used.
  const fs::path bigPath = m_folder / "big.conf";
  // 2 << 20 is 2 MiB, twice the limit of 1 << 20 bytes. The value sits in the first line after the
  // section, so a reader that merely cut the text at the limit would return "x".
  WriteBytes(bigPath, "[Settings]\nA=x\n" + std::string(2 << 20, '#'));
  EXPECT_EQ(CSettingsStore(bigPath.string()).GetProfileString("Settings", "A", "d"), "d");

  EXPECT_EQ(CSettingsStore("").GetProfileString("Settings", "A", "d"), "d");
}

TEST_F(SettingsStoreTest, WriteCreatesFoldersAndAPrivateFile) {
  const fs::path path = m_folder / "config" / "Zelbrun" / "zelbrun.conf";
  // A fixed mask makes the mode checks mean something: with 022, plain defaults would give folders
  // 0755 and files 0644, not the 0700 and 0600 expected below.
  const mode_t oldMask = ::umask(022);
  CSettingsStore store(path.string());
  // The result is kept and asserted only after the mask is put back, because a failing ASSERT
  // returns at once and would leave the changed mask to later tests.
  const bool bWritten = store.WriteProfileString("Settings", "LastDate", "v");
  ::umask(oldMask);
  ASSERT_TRUE(bWritten);
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=v\n");
  EXPECT_EQ(ModeBits(m_folder / "config"), 0700u);
  EXPECT_EQ(ModeBits(m_folder / "config" / "Zelbrun"), 0700u);
  EXPECT_EQ(ModeBits(path), 0600u);
}

TEST_F(SettingsStoreTest, WriteKeepsTheFilesPermissionBits) {
  const fs::path path = m_folder / "zelbrun.conf";
  WriteBytes(path, "[Settings]\nLastDate=old\n");
  // 0644 differs from the 0600 of a new file, so a replacement that took the default mode would be
  // noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  CSettingsStore store(path.string());
  ASSERT_TRUE(store.WriteProfileString("Settings", "LastDate", "new"));
  EXPECT_EQ(ModeBits(path), 0644u);
  // The group write bit in 0460 is one that a usual mask of 022 removes: a file merely created
  // with this mode would end as 0440. The owner has no write permission either, yet the write must
  // succeed.
  ASSERT_EQ(::chmod(path.c_str(), 0460), 0);
  ASSERT_TRUE(store.WriteProfileString("Settings", "LastDate", "newer"));
  EXPECT_EQ(ModeBits(path), 0460u);
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=newer\n");
}

TEST_F(SettingsStoreTest, WritesInARowEachTakeEffect) {
  const fs::path path = m_folder / "zelbrun.conf";
  CSettingsStore store(path.string());
  ASSERT_TRUE(store.WriteProfileString("Settings", "LastDate", "1"));
  ASSERT_TRUE(store.WriteProfileString("Settings", "SievraLogPath", "C:\\log"));
  // Differs from the first write only in case, so it must change that value to 2 in place and keep
  // the spelling "LastDate".
  ASSERT_TRUE(store.WriteProfileString("settings", "LASTDATE", "2"));
  // The same entry name in another section is a separate value; the new section goes to the end of
  // the file.
  ASSERT_TRUE(store.WriteProfileString("Other", "LastDate", "3"));
  EXPECT_EQ(ReadBytes(path),
            "[Settings]\nLastDate=2\nSievraLogPath=C:\\log\n[Other]\nLastDate=3\n");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(SettingsStoreTest, WriteGoesThroughASymbolicLink) {
  const fs::path target = m_folder / "dotfiles" / "zelbrun.conf";
  fs::create_directory(m_folder / "dotfiles");
  WriteBytes(target, "[Settings]\nLastDate=old\n");
  const fs::path link = m_folder / "zelbrun.conf";
  fs::create_symlink(target, link);
  CSettingsStore store(link.string());
  ASSERT_TRUE(store.WriteProfileString("Settings", "LastDate", "new"));
  // Renaming a new file over the link itself would turn it into a regular file and leave the
  // target old; this check and the next rule out both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "[Settings]\nLastDate=new\n");
  EXPECT_EQ(FolderEntries(m_folder / "dotfiles"), std::vector<std::string>{"zelbrun.conf"});

  // Missing folders are created for a plain path, but not for the target of a link: the write
  // fails and "nowhere" must not appear.
  const fs::path dangling = m_folder / "dangling.conf";
  fs::create_symlink(m_folder / "nowhere" / "x.conf", dangling);
  EXPECT_FALSE(CSettingsStore(dangling.string()).WriteProfileString("Settings", "A", "1"));
  EXPECT_FALSE(fs::exists(m_folder / "nowhere"));
}

TEST_F(SettingsStoreTest, WriteFailsSilentlyWhenTheFolderIsARegularFile) {
  const fs::path notAFolder = m_folder / "Zelbrun";
  WriteBytes(notAFolder, "just a file\n");
  // The first path has the regular file as its direct parent, while the second would need a folder
  // made below it. CheckReadable counts such a path as a missing file, so the read step passes and
  // it is the write itself that has to fail.
  for (const fs::path& path : {notAFolder / "zelbrun.conf", notAFolder / "sub" / "zelbrun.conf"}) {
    CSettingsStore store(path.string());
    EXPECT_FALSE(store.WriteProfileString("Settings", "LastDate", "v")) << path;
  }
  EXPECT_EQ(ReadBytes(notAFolder), "just a file\n");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"Zelbrun"});
}

TEST_F(SettingsStoreTest, WriteFailsWhenTheTargetIsAFolder) {
  const fs::path path = m_folder / "zelbrun.conf";
  fs::create_directory(path);
  // A file inside makes any attempt to remove or replace the folder visible.
  WriteBytes(path / "inside", "kept");
  EXPECT_FALSE(CSettingsStore(path.string()).WriteProfileString("Settings", "LastDate", "v"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(ReadBytes(path / "inside"), "kept");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(SettingsStoreTest, WriteLeavesAFileThatIsNotTextAlone) {
  const fs::path path = m_folder / "zelbrun.conf";
  // The "s" suffix keeps the bytes from the NUL onwards; without it the string would end there and
  // be writable text.
  const std::string strBinary = "[Settings]\nLastDate=x\n\0\x01\x02"s;
  WriteBytes(path, strBinary);
  EXPECT_FALSE(CSettingsStore(path.string()).WriteProfileString("Settings", "LastDate", "v"));
  EXPECT_EQ(ReadBytes(path), strBinary);
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(SettingsStoreTest, WriteRefusesWhatTheFileCannotHold) {
  const fs::path path = m_folder / "zelbrun.conf";
  const std::string strBefore = "[Settings]\nLastDate=old\n";
  WriteBytes(path, strBefore);
  CSettingsStore store(path.string());
  struct BadWrite {
    std::string strSection, strEntry, strValue;
  };
  // Each row breaks one rule, in the section, the entry or the value. Written out, "Last=Date"
  // would read back as an entry "Last" with the value "Date=v", and "a\nb" would spill onto a
  // second line. A new rule in CanHoldIniValue deserves a row here.
  const BadWrite badWrites[] = {
      {"", "LastDate", "v"},
      {"Settings", "", "v"},
      {"Set]tings", "LastDate", "v"},
      {"Settings", "Last=Date", "v"},
      {"Settings", "LastDate", "a\nb"},
      {"Settings", "LastDate", "a\r"},
      {"Settings", "LastDate", "a\0b"s},
      {"Settings\n", "LastDate", "v"},
      {"Settings", " LastDate", "v"},
      {"Settings", "[LastDate", "v"},
      {"Settings", ";LastDate", "v"},
  };
  for (const BadWrite& bad : badWrites) {
    EXPECT_FALSE(store.WriteProfileString(bad.strSection, bad.strEntry, bad.strValue))
        << bad.strSection << "|" << bad.strEntry << "|" << bad.strValue;
  }
  EXPECT_EQ(ReadBytes(path), strBefore);
  // The names and the value are fine here; the empty path alone must make the write fail.
  EXPECT_FALSE(CSettingsStore("").WriteProfileString("Settings", "LastDate", "v"));
}

// Readers never see a half-written file while another process writes: each
// read finds the value, old or new, never a missing or cut-off one.
TEST_F(SettingsStoreTest, AReaderAlwaysSeesAWholeFile) {
  const fs::path path = m_folder / "zelbrun.conf";
  // The long comment puts the value behind some 4000 bytes, so a read of a file that is only
  // partly written would miss it and return the default.
  WriteBytes(path, "; " + std::string(4000, 'x') + "\n[Settings]\nLastDate=start\n");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must leave through _exit. Returning from the test would run the destructor of m_temp
  // in the child as well, and with it the cleanup of the folder that the parent is still reading.
  if (pid == 0) {
    CSettingsStore store(path.string());
    for (int i = 0; i < 100; ++i) {
      if (!store.WriteProfileString("Settings", "LastDate", "written " + std::to_string(i))) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  const CSettingsStore store(path.string());
  int nBadReads = 0;
  // Nothing ties the reads to the writes, so how many overlap depends on scheduling; the high
  // counts make an overlap likely.
  for (int i = 0; i < 2000; ++i) {
    const std::string strValue = store.GetProfileString("Settings", "LastDate", "<default>");
    // Before the child's first write the value is "start", after it "written 0" to "written 99".
    // The default or a cut-off prefix counts as bad.
    if (strValue != "start" && !strValue.starts_with("written ")) ++nBadReads;
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_EQ(nBadReads, 0);
  // The child has ended by now, so the value must be that of its last round, i = 99.
  EXPECT_EQ(store.GetProfileString("Settings", "LastDate", "<default>"), "written 99");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

// A write that fails half-way (the disk is full) leaves the old file and no
// temporary file. The child process limits the size of files it may write.
TEST_F(SettingsStoreTest, WriteFailingHalfWayKeepsTheOldFile) {
  const fs::path path = m_folder / "zelbrun.conf";
  const std::string strBefore = "; a comment long enough\n[Settings]\nLastDate=old\n";
  WriteBytes(path, strBefore);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The new text has 68 bytes, so a write stops after 16. With SIGXFSZ ignored, the next write
    // call fails with EFBIG instead of killing the process. The limit is set in the child because
    // an ordinary process cannot raise a lowered hard limit again, which would cripple later
    // tests.
    const struct rlimit limit = {16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    CSettingsStore store(path.string());
    ::_exit(store.WriteProfileString("Settings", "LastDate", "a much longer new value") ? 1 : 0);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);  // the write reported failure
  EXPECT_EQ(ReadBytes(path), strBefore);
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

}  // namespace

namespace {

TEST_F(SettingsStoreTest, CheckReadableTellsWhyAFileCannotBeRead) {
  WriteBytes(m_folder / "ok.conf", "[Settings]\nA=1\n");
  fs::create_directory(m_folder / "folder.conf");
  // The text is valid INI apart from its size of a little over 2 MiB, so only the size limit can
  // be the reason.
  WriteBytes(m_folder / "big.conf", "[Settings]\n" + std::string(2 << 20, '#'));
  WriteBytes(m_folder / "binary.conf", "[Settings]\nA=\0\n"s);
  // No process writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo((m_folder / "fifo.conf").c_str(), 0600), 0);
  WriteBytes(m_folder / "file", "a file where a folder should be");
  // The reasons are compared word for word, and an empty one means readable or missing. For
  // "file/zelbrun.conf" the parent is a regular file, which also counts as missing and not as an
  // error.
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"ok.conf", ""},
      {"missing.conf", ""},  // a first run: the defaults
      {"file/zelbrun.conf", ""},
      {"folder.conf", "Is a directory"},
      {"big.conf", "larger than 1 MiB"},
      {"binary.conf", "not a text file (it holds a NUL byte)"},
      {"fifo.conf", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSettingsStore((m_folder / c.name).string()).CheckReadable(), c.reason);
  }
}

TEST_F(SettingsStoreTest, PreparedWriteTakesEffectOnlyWhenCommitted) {
  const fs::path path = m_folder / "zelbrun.conf";
  const std::string strBefore = "[Settings]\r\nLastDate=old\r\n";
  WriteBytes(path, strBefore);
  CSettingsStore store(path.string());
  std::string strError;

  ASSERT_TRUE(store.PrepareProfileString("Settings", "LastDate", "new", 7, strError)) << strError;
  EXPECT_EQ(ReadBytes(path), strBefore);
  // The prepared file holds the complete new text, CR LF endings included, and its name is a dot,
  // the settings file's name and the number 7.
  EXPECT_EQ(ReadBytes(m_folder / ".zelbrun.conf.import-7"), "[Settings]\r\nLastDate=new\r\n");
  ASSERT_TRUE(store.CommitPrepared(strError)) << strError;
  EXPECT_EQ(ReadBytes(path), "[Settings]\r\nLastDate=new\r\n");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});

  ASSERT_TRUE(store.PrepareProfileString("Settings", "LastDate", "newer", 8, strError));
  store.DiscardPrepared();
  EXPECT_EQ(ReadBytes(path), "[Settings]\r\nLastDate=new\r\n");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
  // After the discard there is nothing left to put in place, so the commit must report failure
  // rather than pass as a commit of nothing.
  EXPECT_FALSE(store.CommitPrepared(strError));
}

TEST_F(SettingsStoreTest, PrepareOnAFullDiskFailsWithTheReasonAndLeavesNothing) {
  const fs::path path = m_folder / "zelbrun.conf";
  const std::string strBefore = "; a comment long enough\n[Settings]\nLastDate=old\n";
  WriteBytes(path, strBefore);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    CSettingsStore store(path.string());
    std::string strError;
    // The exit status tells the outcomes apart: 0 for a failure with the expected reason, 1 when
    // the prepare succeeded, 2 for another reason and 3 when the limit could not be set. "File too
    // large" is the system's text for EFBIG.
    const bool bPrepared =
        store.PrepareProfileString("Settings", "LastDate", "a much longer value", 1, strError);
    ::_exit(bPrepared ? 1 : strError == "File too large" ? 0 : 2);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
  EXPECT_EQ(ReadBytes(path), strBefore);
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

// Prepares a write in a child process that then dies without committing.
void PrepareAndDie(const fs::path& path, const std::string& strValue, std::uint64_t nNumber) {
  const pid_t pid = ::fork();
  // ASSERT macros return from the function they stand in, so this helper has to return void, and a
  // failure here does not by itself stop the calling test.
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The store's destructor would remove the prepared file. SIGKILL ends the process without
    // running it, so the file stays behind while the kernel lets go of its lock.
    CSettingsStore store(path.string());
    std::string strError;
    const bool bPrepared = store.PrepareProfileString("Settings", "LastDate", strValue, nNumber,
                                                      strError);
    ::raise(SIGKILL);
    ::_exit(bPrepared ? 0 : 1);
  }
  int nStatus = 0;
  ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(nStatus));
}

TEST_F(SettingsStoreTest, PreparedWriteLeftByAKilledRunIsPutInPlaceOnlyWhenCommitted) {
  const fs::path path = m_folder / "zelbrun.conf";
  // Both rounds use the same folder. That works because either answer must leave only zelbrun.conf
  // behind, and its text is written afresh at the start of a round.
  for (const bool bCommitted : {false, true}) {
    SCOPED_TRACE(bCommitted ? "committed" : "not committed");
    WriteBytes(path, "[Settings]\nLastDate=old\n");
    PrepareAndDie(path, "new", 42);
    EXPECT_EQ(FolderEntries(m_folder),
              (std::vector<std::string>{".zelbrun.conf.import-42", "zelbrun.conf"}));
    CSettingsStore store(path.string());
    std::vector<std::uint32_t> vecAsked;
    EXPECT_EQ(store.ResolveLeftPrepared([&](std::uint32_t n) {
      vecAsked.push_back(n);
      return bCommitted;
    }),
              bCommitted);
    EXPECT_EQ(vecAsked, std::vector<std::uint32_t>{42});
    EXPECT_EQ(ReadBytes(path), bCommitted ? "[Settings]\nLastDate=new\n"
                                          : "[Settings]\nLastDate=old\n");
    EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
  }
}

// A server's transaction ids pass 2^32; the largest 64-bit number still
// round-trips through the file name, one more digit does not.
TEST_F(SettingsStoreTest, PreparedWriteCarriesA64BitNumber) {
  const fs::path path = m_folder / "zelbrun.conf";
  // Cut to 32 bits, 4294967296 would come back as 0. The second number is 2^64 - 1, with every bit
  // set.
  for (const std::uint64_t nNumber :
       {std::uint64_t{4294967296}, std::uint64_t{18446744073709551615u}}) {
    SCOPED_TRACE(nNumber);
    WriteBytes(path, "[Settings]\nLastDate=old\n");
    PrepareAndDie(path, "new", nNumber);
    CSettingsStore store(path.string());
    std::vector<std::uint64_t> vecAsked;
    EXPECT_TRUE(store.ResolveLeftPrepared([&](std::uint64_t n) {
      vecAsked.push_back(n);
      return true;
    }));
    EXPECT_EQ(vecAsked, std::vector<std::uint64_t>{nNumber});
    EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=new\n");
  }
  // 2^64 does not fit: the file is not taken for a prepared write of ours.
  WriteBytes(m_folder / ".zelbrun.conf.import-18446744073709551616", "[Settings]\nLastDate=x\n");
  CSettingsStore store(path.string());
  int nAsked = 0;
  // The callback counts and answers "committed", so a file wrongly taken for a prepared write
  // would be put in place and change LastDate to "x".
  EXPECT_FALSE(store.ResolveLeftPrepared([&](std::uint64_t) { return ++nAsked, true; }));
  EXPECT_EQ(nAsked, 0);
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=new\n");
}

// A write left undecided by its own store (its commit's outcome unknown)
// survives the store, stays when the one asked cannot tell, and is settled by
// a later resolve.
TEST_F(SettingsStoreTest, PreparedWriteLeftUndecidedWaitsForAnAnswer) {
  const fs::path path = m_folder / "zelbrun.conf";
  WriteBytes(path, "[Settings]\nLastDate=old\n");
  {
    // The inner block ends the store's life before the folder is checked: its destructor removes a
    // prepared file unless LeavePrepared was called first.
    CSettingsStore store(path.string());
    std::string strError;
    ASSERT_TRUE(store.PrepareProfileString("Settings", "LastDate", "new", 9, strError));
    store.LeavePrepared();
  }
  EXPECT_EQ(FolderEntries(m_folder),
            (std::vector<std::string>{".zelbrun.conf.import-9", "zelbrun.conf"}));
  CSettingsStore store(path.string());
  // The exception must reach the caller unchanged, with the prepared file still there. The same
  // store is asked again below, so a throw must not leave it unusable.
  EXPECT_THROW(store.ResolveLeftPrepared(
                   [](std::uint64_t) -> bool { throw std::runtime_error("cannot tell yet"); }),
               std::runtime_error);
  EXPECT_EQ(FolderEntries(m_folder),
            (std::vector<std::string>{".zelbrun.conf.import-9", "zelbrun.conf"}));
  std::vector<std::uint64_t> vecAsked;
  EXPECT_TRUE(store.ResolveLeftPrepared([&](std::uint64_t n) {
    vecAsked.push_back(n);
    return true;
  }));
  EXPECT_EQ(vecAsked, std::vector<std::uint64_t>{9});
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=new\n");
  EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"zelbrun.conf"});
}

TEST_F(SettingsStoreTest, PreparedWriteOfALiveStoreIsLeftAlone) {
  const fs::path path = m_folder / "zelbrun.conf";
  WriteBytes(path, "[Settings]\nLastDate=old\n");
  CSettingsStore live(path.string());
  std::string strError;
  ASSERT_TRUE(live.PrepareProfileString("Settings", "LastDate", "new", 5, strError));
  // Both stores live in one process, so the lock must tell two separate opens apart and not just
  // two processes.
  CSettingsStore other(path.string());
  int nAsked = 0;
  EXPECT_FALSE(other.ResolveLeftPrepared([&](std::uint32_t) { return ++nAsked, true; }));
  // A count of 0 shows that the held file is passed over before the question is put; a yes from
  // the callback could not have moved it.
  EXPECT_EQ(nAsked, 0);
  ASSERT_TRUE(live.CommitPrepared(strError)) << strError;
  EXPECT_EQ(ReadBytes(path), "[Settings]\nLastDate=new\n");
}

TEST_F(SettingsStoreTest, WriteRemovesTemporaryFilesThatKilledRunsLeft) {
  const fs::path path = m_folder / "zelbrun.conf";
  WriteBytes(path, "[Settings]\nLastDate=old\n");
  // The four names differ in one respect each. "a1B2c3" is free to remove and "held00" has the
  // same length but will be locked; ".other.conf" belongs to another settings file, and "notmine"
  // has seven characters instead of six.
  WriteBytes(m_folder / ".zelbrun.conf.a1B2c3", "left by a killed run");
  WriteBytes(m_folder / ".zelbrun.conf.held00", "being written by a live run");
  WriteBytes(m_folder / ".other.conf.a1B2c3", "another file's");
  WriteBytes(m_folder / ".zelbrun.conf.notmine", "no temporary name");
  const int hHeld = ::open((m_folder / ".zelbrun.conf.held00").c_str(), O_RDONLY);
  ASSERT_GE(hHeld, 0);
  // An flock lock belongs to the open file description, so the store's own open of this file
  // conflicts with it even within one process. The descriptor has to stay open until the write is
  // done, since closing it frees the lock.
  ASSERT_EQ(::flock(hHeld, LOCK_EX), 0);
  CSettingsStore store(path.string());
  EXPECT_TRUE(store.WriteProfileString("Settings", "LastDate", "new"));
  ::close(hHeld);
  // Only ".zelbrun.conf.a1B2c3" may be gone.
  EXPECT_EQ(FolderEntries(m_folder),
            (std::vector<std::string>{".other.conf.a1B2c3", ".zelbrun.conf.held00",
                                      ".zelbrun.conf.notmine", "zelbrun.conf"}));
}

}  // namespace
