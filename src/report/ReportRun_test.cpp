/*
 * Calls RunReport through RunReportWith, which hands back exit code, stdout and stderr, mostly
 * against SQLite files made in a temporary folder. The ListedIn functions turn CSV, JSON, text and
 * HTML into the same map from list name to ranks, so one expected value can be held against four
 * formats. The fixture tests start from a database of two rules and cover failures, settings and
 * output files; one of them runs the report in a child process to limit its file size. The last
 * tests concern the table of days, present, empty or absent.
 */
#include "report/ReportRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/Environment.h"
#include "platform/FileTestSupport.h"
#include "report/ReportTestSupport.h"
#include "report/SafeText.h"

using namespace zelbrun_test;

namespace {

// The body is empty because the parameter carries the name and the rows of a case. A case added to
// ReportCases() becomes a test without a change here.
class ReportCaseTest : public ::testing::TestWithParam<SReportCase> {};

TEST_P(ReportCaseTest, EveryFormatSaysWhatTheTableHolds) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, GetParam().rows);
  // The check gets the database by name and the expectations from the case; what is special to
  // SQLite is done in the step before.
  CheckReportCase(GetParam(), strDb);
}

// The lambda names the test after its case. GoogleTest needs these names to be unique and made of
// letters and digits, which binds the names in ReportCases().
INSTANTIATE_TEST_SUITE_P(Sqlite, ReportCaseTest, ::testing::ValuesIn(ReportCases()),
                         [](const auto& info) { return info.param.name; });

// The rows each format lists, by list and rank.
using CListed = std::map<std::string, std::vector<std::size_t>>;

// Record 0 is the heading "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list", hence the
// start at 1, rank at index 0 and list at index 7. The history's columns come after list and do
// not shift it. at() throws on a short record, so a malformed row fails the test instead of being
// read past its end.
CListed ListedInCsv(const std::string& strCsv) {
  CListed listed;
  const auto vecRecords = ParseCsv(strCsv);
  for (std::size_t i = 1; i < vecRecords.size(); ++i) {
    listed[vecRecords[i].at(7)].push_back(std::stoul(vecRecords[i].at(0)));
  }
  return listed;
}

// A row names its own list, so no state has to be carried from row to row as in the text version.
// stoul throws when a rank holds no number, which fails the test.
CListed ListedInJson(const std::string& strJson) {
  CListed listed;
  for (const SJson& item : ParseJson(strJson).items) {
    listed[item["list"].text].push_back(std::stoul(item["rank"].text));
  }
  return listed;
}

// Table lines run from a heading line (" #  Count ...") to a blank line; the
// list is the one the text's headings name.
CListed ListedInText(const std::string& strText) {
  CListed listed;
  // The rules by hits are counted under "top" without a heading to announce them, so this name
  // stands until one of the two headings below is met.
  std::string strList = "top";
  bool bInTable = false;
  std::istringstream lines(strText);
  for (std::string strLine; std::getline(lines, strLine);) {
    if (strLine.starts_with("Rules without a hit")) strList = "stale";
    if (strLine.starts_with("Rules whose last hit")) strList = "apart";
    // The order of these steps matters. A blank line ends the table before stoul could throw on
    // it, and the heading line turns the table on after the reading step, so it is not taken for a
    // row itself.
    if (strLine.empty()) bInTable = false;
    // stoul skips leading blanks and stops at the first character that is no digit, so a line "  7
    // 93 ..." gives rank 7.
    if (bInTable) listed[strList].push_back(std::stoul(strLine));
    const std::size_t nStart = strLine.find_first_not_of(' ');
    // A blank line has no start, and compare would throw for a position of npos, so that is tested
    // first.
    if (nStart != std::string::npos && strLine.compare(nStart, 3, "#  ") == 0) bInTable = true;
  }
  return listed;
}

CListed ListedInHtml(const std::string& strHtml) {
  CListed listed;
  const std::string strTable = "<table data-list=\"";
  const std::string strRank = "<td class=\"num rank\">";
  for (std::size_t n = strHtml.find(strTable); n != std::string::npos;
       n = strHtml.find(strTable, n + 1)) {
    // The list name is the value of data-list: it runs from the end of the marker to the next
    // quote.
    const std::size_t nListEnd = strHtml.find('"', n + strTable.size());
    const std::string strList = strHtml.substr(n + strTable.size(), nListEnd - n - strTable.size());
    const std::size_t nEnd = strHtml.find("</table>", n);
    // find returns npos when no rank is left. That is the largest value of its type, so r < nEnd
    // ends the loop there as well as at the end of this table.
    for (std::size_t r = strHtml.find(strRank, n); r < nEnd; r = strHtml.find(strRank, r + 1)) {
      // The copied text starts right after the cell's tag and runs to the end of the page; stoul
      // reads the digits and stops at the next "<".
      listed[strList].push_back(std::stoul(strHtml.substr(r + strRank.size())));
    }
  }
  return listed;
}

// Both ends are included: Ranks(1, 5) gives 1, 2, 3, 4, 5. A first rank above the last gives an
// empty list.
std::vector<std::size_t> Ranks(std::size_t nFirst, std::size_t nLast) {
  std::vector<std::size_t> vecRanks;
  for (std::size_t n = nFirst; n <= nLast; ++n) vecRanks.push_back(n);
  return vecRanks;
}

// 30 rules "r01".."r30" whose rank is their number (count 100 - rank; r30
// has no count). Six have had no hit for over 90 days, in an order of their
// own; r29's MRU is no date.
std::vector<SCaseRow> ThirtyRules() {
  // Listed by date, not by number: r20 of 2019 is the oldest and r27 of 2024 the youngest. The
  // expected order of the stale rules, 20, 3, 25, 7, 12, 27, comes from here.
  const std::map<int, std::string> mapOld = {
      {20, "01. Jan 2019 00:00:00 "}, {3, "01. Jan 2020 00:00:00 "},
      {25, "01. Jan 2021 00:00:00 "}, {7, "01. Jan 2022 00:00:00 "},
      {12, "01. Jan 2023 00:00:00 "}, {27, "01. Jan 2024 00:00:00 "}};
  std::vector<SCaseRow> vecRows;
  // Rows go in from r30 down to r01, the reverse of their ranks, so a report that just kept the
  // order of the table would fail.
  for (int i = 30; i >= 1; --i) {
    char szRule[8];
    std::snprintf(szRule, sizeof szRule, "r%02d", i);
    std::string strMru = mapOld.contains(i) ? mapOld.at(i) : "01. Dec 2026 00:00:00 ";
    if (i == 29) strMru = "not a date";
    // Counts differ and fall with the number, from 99 for r01 to 71 for r29, which leaves no ties
    // and makes the rank equal the number. r30 without a count comes last.
    vecRows.push_back(
        {szRule, i == 30 ? std::nullopt : std::optional<std::int64_t>(100 - i), strMru});
  }
  return vecRows;
}

// Every format lists the same rules for the same options: --top cuts the
// rules by hits and the stale rules alike, never the rules listed apart.
// Text, CSV and JSON list the rules by hits, or with --stale the stale rules
// and those apart; the page always has all three lists (stale: 90 days).
TEST(ReportOptionCaseTest, EveryFormatListsTheSameRules) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, ThirtyRules());
  const std::vector<std::size_t> vecStale = {20, 3, 25, 7, 12, 27};
  // r29 is listed apart because its last hit is no date. r30 has a good date but no count.
  const std::vector<std::size_t> vecApart = {29, 30};
  struct SCase {
    std::vector<std::string> vecArgs;
    CListed listed;                 // text, CSV and JSON
    CListed page;                   // HTML
    std::size_t nBars;              // the chart's bars
    std::string strNote;            // in the page, above the chart
    std::string strStaleNote = "";  // above the page's stale rules
  };
  // The chart stops at 20 bars, so --top 25 still gives 20 while --top 5 gives 5. Counted back
  // from 2026-12-15, --stale 1000 reaches 2024-03-20; r27, last hit on 2024-01-01, is 1079 days
  // back and thus still stale. That leaves six stale rules, of which --top 2 keeps the two oldest,
  // and the note says "The 2 oldest of 6."
  const std::vector<SCase> vecCases = {
      {{},
       {{"top", Ranks(1, 30)}},
       {{"top", Ranks(1, 30)}, {"stale", vecStale}, {"apart", vecApart}},
       20,
       "The chart shows the top 20; the table lists all 30 rules."},
      {{"--top", "5"},
       {{"top", Ranks(1, 5)}},
       {{"top", Ranks(1, 5)}, {"stale", {20, 3, 25, 7, 12}}, {"apart", vecApart}},
       5,
       "The table lists the first 5 of 30 rules.",
       "The 5 oldest of 6."},
      {{"--top", "25"},
       {{"top", Ranks(1, 25)}},
       {{"top", Ranks(1, 25)}, {"stale", vecStale}, {"apart", vecApart}},
       20,
       "The chart shows the top 20; the table lists the first 25 of 30 rules."},
      {{"--top", "40"},
       {{"top", Ranks(1, 30)}},
       {{"top", Ranks(1, 30)}, {"stale", vecStale}, {"apart", vecApart}},
       20,
       "The chart shows the top 20; the table lists all 30 rules."},
      {{"--stale", "90"},
       {{"stale", vecStale}, {"apart", vecApart}},
       {{"top", Ranks(1, 30)}, {"stale", vecStale}, {"apart", vecApart}},
       20,
       "The chart shows the top 20; the table lists all 30 rules."},
      {{"--top", "5", "--stale", "90"},
       {{"stale", {20, 3, 25, 7, 12}}, {"apart", vecApart}},
       {{"top", Ranks(1, 5)}, {"stale", {20, 3, 25, 7, 12}}, {"apart", vecApart}},
       5,
       "The table lists the first 5 of 30 rules.",
       "The 5 oldest of 6."},
      {{"--stale", "1000", "--top", "2"},
       {{"stale", {20, 3}}, {"apart", vecApart}},
       {{"top", Ranks(1, 2)}, {"stale", {20, 3}}, {"apart", vecApart}},
       2,
       "The table lists the first 2 of 30 rules.",
       "The 2 oldest of 6."},
  };
  for (const SCase& c : vecCases) {
    std::string strArgs;
    for (const std::string& strArg : c.vecArgs) strArgs += strArg + " ";
    // Adds the case's arguments to the failures reported below, as the loop runs seven cases
    // through the same checks.
    SCOPED_TRACE(strArgs);
    const auto Run = [&](const std::string& strFormat) {
      std::vector<std::string> vecArgs = {"--database", strDb,      "--as-of",
                                          "2026-12-15", "--format", strFormat};
      vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
      const SRunResult result = RunReportWith(vecArgs);
      // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in
      // a lambda that returns a string.
      EXPECT_EQ(result.nExit, 0) << result.strErr;
      return result.strOut;
    };
    EXPECT_EQ(ListedInText(Run("text")), c.listed) << "text";
    EXPECT_EQ(ListedInCsv(Run("csv")), c.listed) << "csv";
    EXPECT_EQ(ListedInJson(Run("json")), c.listed) << "json";
    const std::string strHtml = Run("html");
    EXPECT_EQ(ListedInHtml(strHtml), c.page) << "html";
    std::vector<std::size_t> vecBars;  // a bar's count is 100 - its rank
    for (std::size_t n = strHtml.find("data-count=\""); n != std::string::npos;
         n = strHtml.find("data-count=\"", n + 1)) {
      // The marker data-count=" is 12 characters long, so the number starts at n + 12. A count of
      // 99 becomes rank 1. r30, which has no count, would break this sum, but 20 bars do not reach
      // it.
      vecBars.push_back(100 - std::stoul(strHtml.substr(n + 12)));
    }
    // Comparing whole vectors checks the order of the bars too, not just their number.
    EXPECT_EQ(vecBars, Ranks(1, c.nBars));
    EXPECT_NE(strHtml.find("<p class=\"note\">" + c.strNote + "</p>"), std::string::npos)
        << c.strNote;
    // The chart's note, and the stale rules' note only when --top cut them.
    std::size_t nNotes = 0;
    for (std::size_t n = strHtml.find("<p class=\"note\">"); n != std::string::npos;
         n = strHtml.find("<p class=\"note\">", n + 1)) {
      ++nNotes;
    }
    EXPECT_EQ(nNotes, c.strStaleNote.empty() ? 1u : 2u);
    if (!c.strStaleNote.empty()) {
      EXPECT_NE(strHtml.find("<p class=\"note\">" + c.strStaleNote + "</p>"), std::string::npos);
    }
  }
  // The text says when --top left stale rules out.
  const SRunResult cut =
      RunReportWith({"--database", strDb, "--as-of", "2026-12-15", "--top", "5", "--stale", "90"});
  // The hits are 99 + 98 + ... + 71, which is 29 times 85 or 2465; r30 adds nothing. The total
  // covers the 30 rules although five are shown.
  EXPECT_NE(cut.strOut.find("30 rules, 2465 hits; the 5 oldest of 6 without a hit shown.\n"),
            std::string::npos)
      << cut.strOut;
}

// Gives a test its own folder and a database of two rules, one hit in December 2026 and one not
// since January 2020. A CSV report of it has three records, the heading included, and tests below
// count on that.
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
    // No --database is given: a wrong command line is refused before the settings or a database
    // are looked for.
    const SRunResult result = RunReportWith(vecArgs);
    EXPECT_EQ(result.nExit, kReportExitUsage) << vecArgs[0];
    EXPECT_EQ(result.strOut, "");
    EXPECT_TRUE(result.strErr.starts_with("zelbrun-report: ")) << result.strErr;
    // With the check of the start above, exactly one line break means that the message is one
    // line.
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
  // The rest of the line is left open, since the version text depends on how the program was
  // built.
  EXPECT_TRUE(version.strOut.starts_with("zelbrun-report (Zelbrun) ")) << version.strOut;
}

TEST_F(ReportRunTest, DatabaseFailuresExitWithOneAndNameTheDatabase) {
  const std::string strMissing = (m_folder.Path() / "missing.mdb").string();
  const std::string strNotDb = (m_folder.Path() / "text.mdb").string();
  WriteBytes(strNotDb, "this is not a database, just some text long enough for a header....");
  // A valid SQLite file without the table of counts, so its failure differs in kind from that of a
  // missing file or of one that is no database.
  const std::string strNoTable = (m_folder.Path() / "notable.mdb").string();
  MakeSqliteDatabase(strNoTable, {});
  {
    // The block ends the life of db before the runs below open the same file.
    CSqliteDatabase db;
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
  // This URI carries a password in two places, before the "@" and as a parameter, and neither may
  // show up in the message; the user name stays. In a PostgreSQL URI a host that starts with a
  // slash is a folder of sockets, so the connection fails without a network.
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
  // Section and key are in lower case and lines end in CR LF; the file written further down has
  // "[Settings]" and plain LF. Both forms have to be read.
  WriteBytes(config / "Zelbrun" / "zelbrun.conf", "[settings]\r\ndatabasepath=" + m_strDb + "\r\n");
  // Points the run at the folder made above instead of the configuration of whoever runs the
  // tests.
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
  // A folder in place of the file cannot be read as a file even by root, whom permission bits
  // would not stop.
  std::filesystem::create_directory(config / "Zelbrun" / "zelbrun.conf");
  const SRunResult unreadable = RunReportWith({}, environment);
  EXPECT_EQ(unreadable.nExit, kReportExitFailure);
  EXPECT_TRUE(unreadable.strErr.starts_with("zelbrun-report: cannot read the settings file "))
      << unreadable.strErr;
  // The same environment with its unreadable settings now succeeds, which shows that --database
  // keeps RunReport away from them.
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
  // The failed run asked for no format and would have written text, so a file that still parses as
  // JSON with two items is the one from the first run.
  EXPECT_EQ(ParseJson(ReadBytes(out)).items.size(), 2u);

  // The folders on the way to this file do not exist, and the run must report that instead of
  // creating them.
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
  // Counted in code points: the closing ellipsis is one column wide but three bytes long, so the
  // size in bytes would be above 60.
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
  // The whole content is compared, so even a change confined to the file's header would show.
  EXPECT_EQ(ReadBytes(m_strDb), strBefore);
}

// -o through a disk that fills up half-way (a child process may write only
// 4 KiB per file): exit 1 with the reason, the old report whole, no
// temporary file left.
TEST_F(ReportRunTest, FullDiskKeepsTheOldReport) {
  std::vector<SCaseRow> vecRows;
  // Enough rules to make the page larger than the 4096 bytes allowed below; a page that fitted
  // would be written and the old report replaced.
  for (int i = 0; i < 500; ++i) vecRows.push_back({"Rule " + std::to_string(i), i, "x"});
  MakeSqliteDatabase(m_strDb, vecRows);
  // A folder of its own, apart from the database, so that the count of its entries at the end
  // tells whether a temporary file was left.
  const std::filesystem::path out = m_folder.Path() / "report" / "rules.html";
  std::filesystem::create_directory(out.parent_path());
  WriteBytes(out, "the old report");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The size limit holds for a whole process, so the run takes place in a child and the tests that
  // follow keep writing freely. The pipe brings the child's error text back.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ has to be ignored by now, as its default action kills the process. Ignored, a write
    // past the limit fails with EFBIG instead, whose text is the "File too large" expected below.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SRunResult result =
        RunReportWith({"--database", m_strDb, "--format", "html", "-o", out.string()});
    // The limit concerns files, not pipes, so the message gets through. Leaving by _exit
    // afterwards skips destructors and inherited output buffers, so the child neither tears down
    // the fixture nor prints anything twice.
    [[maybe_unused]] const ssize_t n = ::write(fds[1], result.strErr.data(), result.strErr.size());
    ::_exit(result.nExit);
  }
  ::close(fds[1]);
  std::string strErr;
  char buffer[512];
  // read returns 0 once no write end is open, which is why the parent closed its own first;
  // otherwise this loop would wait for ever. Reading before waitpid also keeps the child from
  // blocking on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) strErr.append(buffer, n);
  ::close(fds[0]);
  int nStatus = 0;
  ::waitpid(pid, &nStatus, 0);
  // The exit status has a meaning only if the child ended by itself; one killed by a signal stops
  // the test here.
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), kReportExitFailure);
  EXPECT_EQ(strErr, "zelbrun-report: cannot write " + out.string() + ": File too large\n");
  EXPECT_EQ(ReadBytes(out), "the old report");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(ReportRunTest, JournalOfAKilledImportSaysWhatRepairsIt) {
  // SQLite has to roll such a journal back before the data can be read, and that means writing to
  // the file. The report leaves this to the next import and fails with a line that says so.
  LeaveHotJournal(m_strDb);
  const SRunResult result = RunReportWith({"--database", m_strDb});
  EXPECT_EQ(result.nExit, kReportExitFailure);
  EXPECT_EQ(result.strErr, "zelbrun-report: cannot read the statistics database '" + m_strDb +
                               "': it has a journal left by an interrupted import; the next "
                               "import (zelbrun /start) repairs it\n");
  EXPECT_EQ(result.strOut, "");
}

// ---- The per-day history.

TEST(ReportHistoryRunTest, EveryFormatShowsTheHistory) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, HistoryCaseRows());
  CSqliteDatabase db;
  db.Open(strDb);
  // The table of days is made with the same script that the failure message tells users to run, so
  // the script is tested along with the reports.
  db.Execute(ResScript("hitbook-day.sql"));
  db.Execute(kHistoryCaseInsert);
  // Closed before the check, so the reports do not meet a connection still open for writing.
  db.Close();
  CheckHistoryCase(strDb);
}

TEST(ReportHistoryRunTest, WithoutTheTableThePeriodAsksForItAndTheRestIsUnchanged) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, HistoryCaseRows());
  for (const std::vector<std::string>& vecArgs : std::vector<std::vector<std::string>>{
           {"--since", "2026-12-01"}, {"--went-quiet", "7", "--format", "html"}}) {
    std::vector<std::string> vecRun = vecArgs;
    vecRun.insert(vecRun.end(), {"--database", strDb});
    const SRunResult result = RunReportWith(vecRun);
    // The command line is in order and it is the database that lacks something, hence 1 and not 2.
    EXPECT_EQ(result.nExit, 1) << vecArgs[0];
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr,
              "zelbrun-report: the database has no per-day history: create the table "
              "HitbookDay with hitbook-day.sql (hitbook-day-postgresql.sql on PostgreSQL)\n");
  }
  // Without the table no column of it; with an empty one, zeros.
  const std::vector<std::string> vecCsv = {"--format", "csv", "--database", strDb};
  const std::string strBefore = RunReportWith(vecCsv).strOut;
  // CSV records end in CR LF, so the text before the first CR is the heading. It ends with list:
  // without the table no history column follows.
  EXPECT_EQ(strBefore.substr(0, strBefore.find('\r')),
            "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list");
  const std::string strPage = RunReportWith({"--format", "html", "--database", strDb}).strOut;
  EXPECT_EQ(strPage.find("class=\"day\""), std::string::npos);
  EXPECT_EQ(strPage.find("<polyline"), std::string::npos);
  {
    CSqliteDatabase db;
    db.Open(strDb);
    // Creates the table but puts no row into it. An empty history is still a history, so the
    // columns must now appear.
    db.Execute(ResScript("hitbook-day.sql"));
  }
  const std::string strAfter = RunReportWith(vecCsv).strOut;
  const auto vecRecords = ParseCsv(strAfter);
  ASSERT_EQ(vecRecords.size(), 6u);
  for (std::size_t i = 1; i < vecRecords.size(); ++i) {
    // Index 8 is the first column after list, where the history's two columns begin. The
    // parentheses around the expected vector keep the macro from splitting it at its comma.
    EXPECT_EQ(std::vector<std::string>(vecRecords[i].begin() + 8, vecRecords[i].end()),
              (std::vector<std::string>{"0", "0"}));
  }
}

TEST(ReportHistoryRunTest, APeriodAfterTheDayCountedToIsAUsageError) {
  CTempFolder folder;
  const std::string strDb = (folder.Path() / "statistics.mdb").string();
  MakeSqliteDatabase(strDb, HistoryCaseRows());
  // Today is 2026-12-15 in these runs.
  const SRunResult result = RunReportWith({"--since", "2026-12-16", "--database", strDb});
  EXPECT_EQ(result.nExit, kReportExitUsage);
  EXPECT_EQ(result.strErr,
            "zelbrun-report: --since 2026-12-16 lies after 2026-12-15 (see zelbrun-report "
            "--help)\n");
  // A period of one day passes that check and gets as far as the missing table of days, hence 1
  // and not 2.
  EXPECT_EQ(RunReportWith({"--since", "2026-12-15", "--database", strDb}).nExit, 1);  // no table
}

}  // namespace
