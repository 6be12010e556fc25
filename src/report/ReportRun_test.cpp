#include "report/ReportRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "report/ReportTestSupport.h"
#include "report/SafeText.h"

using namespace zelbrun_test;

namespace {

class ReportCaseTest : public ::testing::TestWithParam<SReportCase> {};

TEST_P(ReportCaseTest, EveryFormatSaysWhatTheTableHolds) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, GetParam().rows);
  CheckReportCase(GetParam(), strDb);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, ReportCaseTest, ::testing::ValuesIn(ReportCases()),
                         [](const auto& info) { return info.param.name; });

class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strDb = (m_folder.Path() / "statistics.mdb").string();
    MakeSqliteDatabase(m_strDb, {{"Viagra", 5, "01. Dec 2026 00:00:00 "},
                                 {"Lottery", 2, "01. Jan 2020 00:00:00 "}});
  }
  CTempFolder m_folder;
  std::string m_strDb;
};

TEST_F(ReportRunTest, CommandLineErrorsExitWithTwoAndOneLine) {
  for (const std::vector<std::string>& vecArgs :
       std::vector<std::vector<std::string>>{{"--frobnicate"},
                                             {"--top"},
                                             {"--top", "0"},
                                             {"--stale", "-1"},
                                             {"--format", "xml"},
                                             {"--as-of", "yesterday-ish"},
                                             {"extra"}}) {
    const SRunResult result = RunReportWith(vecArgs);
    EXPECT_EQ(result.nExit, kReportExitUsage) << vecArgs[0];
    EXPECT_EQ(result.strOut, "");
    EXPECT_TRUE(result.strErr.starts_with("zelbrun-report: ")) << result.strErr;
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1) << result.strErr;
  }
}

TEST_F(ReportRunTest, HelpAndVersionGoToStdout) {
  const SRunResult help = RunReportWith({"--help"});
  EXPECT_EQ(help.nExit, 0);
  EXPECT_NE(help.strOut.find("--stale DAYS"), std::string::npos);
  EXPECT_EQ(help.strErr, "");
  const SRunResult version = RunReportWith({"--version"});
  EXPECT_EQ(version.nExit, 0);
  EXPECT_TRUE(version.strOut.starts_with("zelbrun-report (Zelbrun) ")) << version.strOut;
}

TEST_F(ReportRunTest, DatabaseFailuresExitWithOneAndNameTheDatabase) {
  const std::string strMissing = (m_folder.Path() / "missing.mdb").string();
  const std::string strNotDb = (m_folder.Path() / "text.mdb").string();
  WriteBytes(strNotDb, "this is not a database, just some text long enough for a header....");
  const std::string strNoTable = (m_folder.Path() / "notable.mdb").string();
  MakeSqliteDatabase(strNoTable, {});
  {
    CDaoDatabase db;
    db.Open(strNoTable);
    db.Execute("DROP TABLE Hitbook");
  }
  for (const std::string& strDb : {strMissing, strNotDb, strNoTable}) {
    const SRunResult result = RunReportWith({"--database", strDb, "--format", "csv"});
    EXPECT_EQ(result.nExit, kReportExitFailure) << strDb;
    EXPECT_EQ(result.strOut, "");
    EXPECT_TRUE(result.strErr.starts_with("zelbrun-report: cannot read the statistics database '" +
                                          strDb + "': "))
        << result.strErr;
    EXPECT_EQ(std::count(result.strErr.begin(), result.strErr.end(), '\n'), 1);
  }
  // Nothing was created.
  EXPECT_FALSE(std::filesystem::exists(strMissing));
}

TEST_F(ReportRunTest, ServerPasswordNeverShown) {
  const SRunResult result =
      RunReportWith({"--database", "postgresql://me:s3cret@/db?host=/nonexistent&password=other"});
  EXPECT_EQ(result.nExit, kReportExitFailure);
  EXPECT_EQ(result.strErr.find("s3cret"), std::string::npos) << result.strErr;
  EXPECT_EQ(result.strErr.find("other"), std::string::npos) << result.strErr;
  EXPECT_NE(result.strErr.find("postgresql://me:***@"), std::string::npos) << result.strErr;
}

TEST_F(ReportRunTest, DatabaseComesFromTheImportersSettings) {
  const std::filesystem::path config = m_folder.Path() / "config";
  std::filesystem::create_directories(config / "Zelbrun");
  WriteBytes(config / "Zelbrun" / "zelbrun.conf", "[settings]\r\ndatabasepath=" + m_strDb + "\r\n");
  const CEnvironment environment({"XDG_CONFIG_HOME=" + config.string()});
  const SRunResult result = RunReportWith({"--format", "csv"}, environment);
  ASSERT_EQ(result.nExit, 0) << result.strErr;
  const auto vecRecords = ParseCsv(result.strOut);
  ASSERT_EQ(vecRecords.size(), 3u);
  EXPECT_EQ(vecRecords[1][1], "Viagra");

  // Without a DatabasePath: the importer's default under AppData.
  const std::filesystem::path appData = m_folder.Path() / "appdata";
  std::filesystem::create_directories(appData / "SpamPal" / "plugins" / "sievra");
  std::filesystem::copy_file(m_strDb,
                             appData / "SpamPal" / "plugins" / "sievra" / "statistics.mdb");
  WriteBytes(config / "Zelbrun" / "zelbrun.conf", "[Settings]\n");
  const CEnvironment defaults(
      {"XDG_CONFIG_HOME=" + config.string(), "APPDATA=" + appData.string()});
  const SRunResult fromDefault = RunReportWith({"--format", "csv"}, defaults);
  ASSERT_EQ(fromDefault.nExit, 0) << fromDefault.strErr;
  EXPECT_EQ(ParseCsv(fromDefault.strOut).size(), 3u);

  // A settings file that cannot be read is a failure; --database needs none.
  std::filesystem::remove(config / "Zelbrun" / "zelbrun.conf");
  std::filesystem::create_directory(config / "Zelbrun" / "zelbrun.conf");
  const SRunResult unreadable = RunReportWith({}, environment);
  EXPECT_EQ(unreadable.nExit, kReportExitFailure);
  EXPECT_TRUE(unreadable.strErr.starts_with("zelbrun-report: cannot read the settings file "))
      << unreadable.strErr;
  EXPECT_EQ(RunReportWith({"--database", m_strDb}, environment).nExit, 0);
}

TEST_F(ReportRunTest, OutputFileWrittenOnlyWhenTheReportIsReady) {
  const std::filesystem::path out = m_folder.Path() / "rules.json";
  const SRunResult result =
      RunReportWith({"--database", m_strDb, "--format=json", "-o", out.string()});
  ASSERT_EQ(result.nExit, 0) << result.strErr;
  EXPECT_EQ(result.strOut, "");
  EXPECT_EQ(ParseJson(ReadBytes(out)).items.size(), 2u);

  // A database that fails leaves the old file as it was.
  const SRunResult failed = RunReportWith(
      {"--database", (m_folder.Path() / "none.mdb").string(), "--output", out.string()});
  EXPECT_EQ(failed.nExit, kReportExitFailure);
  EXPECT_EQ(ParseJson(ReadBytes(out)).items.size(), 2u);

  const SRunResult unwritable = RunReportWith(
      {"--database", m_strDb, "--output", (m_folder.Path() / "no" / "such" / "dir").string()});
  EXPECT_EQ(unwritable.nExit, kReportExitFailure);
  EXPECT_TRUE(unwritable.strErr.starts_with("zelbrun-report: cannot write ")) << unwritable.strErr;
}

TEST_F(ReportRunTest, TextCutOnlyForATerminal) {
  const std::string strLong(300, 'x');
  MakeSqliteDatabase(m_strDb, {{strLong, 1, "01. Dec 2026 00:00:00 "}});
  const SRunResult piped = RunReportWith({"--database", m_strDb});
  EXPECT_NE(piped.strOut.find(strLong), std::string::npos);
  const SRunResult terminal = RunReportWith({"--database", m_strDb}, CEnvironment(), 60);
  std::istringstream lines(terminal.strOut);
  std::string strLine;
  std::getline(lines, strLine);
  std::getline(lines, strLine);
  EXPECT_EQ(CodePoints(strLine), 60u) << strLine;
  EXPECT_TRUE(strLine.ends_with("\xE2\x80\xA6")) << strLine;
  // Into a file the text is never cut, terminal or not.
  const std::filesystem::path out = m_folder.Path() / "rules.txt";
  RunReportWith({"--database", m_strDb, "-o", out.string()}, CEnvironment(), 60);
  EXPECT_NE(ReadBytes(out).find(strLong), std::string::npos);
}

TEST_F(ReportRunTest, ReadsAReadOnlyFileAndLeavesItAsItWas) {
  ::chmod(m_strDb.c_str(), 0444);
  const std::string strBefore = ReadBytes(m_strDb);
  const SRunResult result = RunReportWith({"--database", m_strDb, "--format", "csv"});
  EXPECT_EQ(result.nExit, 0) << result.strErr;
  EXPECT_EQ(ParseCsv(result.strOut).size(), 3u);
  EXPECT_EQ(ReadBytes(m_strDb), strBefore);
}

// -o through a disk that fills up half-way (a child process may write only
// 4 KiB per file): exit 1 with the reason, the old report whole, no
// temporary file left.
TEST_F(ReportRunTest, FullDiskKeepsTheOldReport) {
  std::vector<SCaseRow> vecRows;
  for (int i = 0; i < 500; ++i) vecRows.push_back({"Rule " + std::to_string(i), i, "x"});
  MakeSqliteDatabase(m_strDb, vecRows);
  const std::filesystem::path out = m_folder.Path() / "report" / "rules.html";
  std::filesystem::create_directory(out.parent_path());
  WriteBytes(out, "the old report");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SRunResult result =
        RunReportWith({"--database", m_strDb, "--format", "html", "-o", out.string()});
    [[maybe_unused]] const ssize_t n = ::write(fds[1], result.strErr.data(), result.strErr.size());
    ::_exit(result.nExit);
  }
  ::close(fds[1]);
  std::string strErr;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) strErr.append(buffer, n);
  ::close(fds[0]);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), kReportExitFailure);
  EXPECT_EQ(strErr, "zelbrun-report: cannot write " + out.string() + ": File too large\n");
  EXPECT_EQ(ReadBytes(out), "the old report");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ReportRunTest, JournalOfAKilledImportSaysWhatRepairsIt) {
  LeaveHotJournal(m_strDb);
  const SRunResult result = RunReportWith({"--database", m_strDb});
  EXPECT_EQ(result.nExit, kReportExitFailure);
  EXPECT_EQ(result.strErr, "zelbrun-report: cannot read the statistics database '" + m_strDb +
                               "': it has a journal left by an interrupted import; the next "
                               "import (zelbrun /start) repairs it\n");
  EXPECT_EQ(result.strOut, "");
}

}  // namespace
