/*
 * Feeds argument lists straight to ParseReportOptions and checks the SReportOptions that comes
 * back: the action, the parsed values and the wording of strError. No database or file is opened,
 * as the parser returns its verdict as data and leaves printing and exit codes to RunReport.
 * Tables of bad command lines pair an argument list with the exact error text, so a reworded
 * message has to be changed here as well. The tests share no state and can run in any order.
 */
#include "report/ReportOptions.h"

#include <gtest/gtest.h>

namespace {

using EAction = SReportOptions::EAction;

TEST(ReportOptionsTest, ReadsEveryOptionInBothForms) {
  const SReportOptions options =
      ParseReportOptions({"--top", "5", "--stale=90", "--as-of", "2026-12-15", "--format=csv", "-o",
                          "out.csv", "--database", "postgresql://h/db"});
  // A usage error stops the test here and prints the parser's own reason, instead of a row of
  // failed value checks that do not say why.
  ASSERT_EQ(options.action, EAction::Report) << options.strError;
  EXPECT_EQ(options.nTop, 5u);
  EXPECT_EQ(options.nStaleDays, 90);
  ASSERT_TRUE(options.asOf.has_value());
  // The time is printed too, to show that a date without one is set to midnight. RunReport builds
  // its default day the same way, so both sources give a day without a time.
  EXPECT_EQ(options.asOf->Format("%Y-%m-%d %H:%M:%S"), "2026-12-15 00:00:00");
  EXPECT_EQ(options.format, EReportFormat::Csv);
  EXPECT_EQ(options.strOutput, "out.csv");
  EXPECT_EQ(options.strDatabase, "postgresql://h/db");
}

TEST(ReportOptionsTest, DefaultsAndLaterOptionsWin) {
  const SReportOptions none = ParseReportOptions({});
  EXPECT_EQ(none.action, EAction::Report);
  // An option that was not given stays nullopt and gets no default here. RunReport fills in the
  // day counted to, the stale days of the page and the database name.
  EXPECT_FALSE(none.nTop || none.nStaleDays || none.asOf || none.strOutput || none.strDatabase);
  EXPECT_EQ(none.format, EReportFormat::Text);
  const SReportOptions later =
      ParseReportOptions({"--format", "json", "--format", "html", "-o", "x", "--output", "-"});
  EXPECT_EQ(later.format, EReportFormat::Html);
  // The later "-" undoes the file name "x". Stdout is stored as nullopt, just as if no -o had been
  // given, so RunReport has one condition to test.
  EXPECT_FALSE(later.strOutput.has_value());
  // ISO dates and Zelbrun's own date texts (mark text, MRU, the day alone).
  for (const auto& [pszText, pszDay] :
       std::vector<std::pair<const char*, const char*>>{{"2026-12-01", "2026-12-01"},
                                                        {"2024-02-29", "2024-02-29"},
                                                        {"15. Dec 2026  09:30:48", "2026-12-15"},
                                                        {"01. Dec 2026 12:00:00 ", "2026-12-01"},
                                                        {"1. Dec 2026", "2026-12-01"}}) {
    const SReportOptions options = ParseReportOptions({"--as-of", pszText});
    // A text that does not parse leaves asOf empty, and dereferencing it below would be undefined
    // behaviour, so the test has to end here.
    ASSERT_TRUE(options.asOf.has_value()) << pszText << ": " << options.strError;
    EXPECT_EQ(options.asOf->Format("%Y-%m-%d"), pszDay) << pszText;
  }
  // The time of day of --as-of is dropped.
  EXPECT_EQ(ParseReportOptions({"--as-of", "27. Sep 2005 20:52:28"}).asOf->Format("%H:%M:%S"),
            "00:00:00");
}

TEST(ReportOptionsTest, HelpAndVersionWinOverEverythingValid) {
  EXPECT_EQ(ParseReportOptions({"--top", "3", "--help"}).action, EAction::Help);
  EXPECT_EQ(ParseReportOptions({"-h"}).action, EAction::Help);
  EXPECT_EQ(ParseReportOptions({"--version"}).action, EAction::Version);
  // The unknown option after --help still counts: the parser must read on to the end of the line
  // instead of returning at the first --help.
  EXPECT_EQ(ParseReportOptions({"--help", "--bogus"}).action, EAction::UsageError);
}

TEST(ReportOptionsTest, BadCommandLinesSayWhatIsWrong) {
  // error is the full strError. RunReport adds the program name and the hint at --help later, so
  // neither appears in these texts.
  struct SCase {
    std::vector<std::string> args;
    std::string error;
  };
  // The row of nines does not fit into 64 bits and must be refused like a text that is no number,
  // not wrapped to some small count. An empty value is not a missing one: --stale "" is quoted
  // back, while --top at the end of the line "needs a value". The two prometheus rows name the
  // format first and last, so the conflict must be found in either order.
  for (const SCase& c : std::vector<SCase>{
           {{"--bogus"}, "unknown option --bogus"},
           {{"-x"}, "unknown option -x"},
           {{"report.html"}, "unexpected argument report.html"},
           {{"--top"}, "--top needs a value"},
           {{"--top", "0"}, "--top needs a whole number from 1, not \"0\""},
           {{"--top", "5x"}, "--top needs a whole number from 1, not \"5x\""},
           {{"--top=-3"}, "--top needs a whole number from 1, not \"-3\""},
           {{"--top", "99999999999999999999999"},
            "--top needs a whole number from 1, not \"99999999999999999999999\""},
           {{"--stale", ""}, "--stale needs a number of days from 0, not \"\""},
           {{"--stale", "1.5"}, "--stale needs a number of days from 0, not \"1.5\""},
           {{"--as-of", "soon"},
            "--as-of needs a date as YYYY-MM-DD (or as Zelbrun writes it, 15. Dec 2026), not "
            "\"soon\""},
           {{"--format", "HTML"},
            "--format needs text, csv, json, html or prometheus, not \"HTML\""},
           {{"--format", "prometheus", "--top", "5"},
            "--top does not apply to --format prometheus, which exports every rule"},
           {{"--stale=14", "--format=prometheus"},
            "--stale does not apply to --format prometheus, which exports every rule"},
           {{"--output="}, "--output needs a file name"},
           {{"--database", ""}, "--database needs a path or URI"},
       }) {
    const SReportOptions options = ParseReportOptions(c.args);
    EXPECT_EQ(options.action, EAction::UsageError) << c.args[0];
    EXPECT_EQ(options.strError, c.error);
  }
  // Dates that a reader may take either way, or that are no day, exit 2.
  for (const char* pszDate :
       {"01.12.2026", "13.12.2026", "12/01/2026", "1/12/2026", "2026-13-01", "2026-02-30",
        "2026-1-5", "26-12-15", "Dec 15 2026", "15 12 2026", "15. 12 2026", "2026-12-15x"}) {
    // 2026-13-01 and 2026-02-30 have the right shape but name no day. 13.12.2026 can be read in
    // just one way, as there is no month 13, and is refused all the same.
    const SReportOptions options = ParseReportOptions({"--as-of", pszDate});
    EXPECT_EQ(options.action, EAction::UsageError) << pszDate;
  }
  // --stale 0 is allowed: every rule with a hit before today.
  EXPECT_EQ(ParseReportOptions({"--stale", "0"}).nStaleDays, 0);
}

TEST(ReportOptionsTest, ReadsThePeriodAndTheQuietDays) {
  const SReportOptions options =
      ParseReportOptions({"--since", "1. Dec 2026", "--until=2026-12-10", "--format", "json"});
  ASSERT_EQ(options.action, EAction::Report) << options.strError;
  EXPECT_EQ(options.since->Format("%Y-%m-%d %H:%M:%S"), "2026-12-01 00:00:00");
  EXPECT_EQ(options.until->Format("%Y-%m-%d %H:%M:%S"), "2026-12-10 00:00:00");
  // One day is a period too; the time of day is dropped.
  const SReportOptions day =
      ParseReportOptions({"--since", "2026-12-10", "--until", "10. Dec 2026 23:59:59"});
  // Equal days do not count as "before", so the comparison of --until with --since must let them
  // through.
  EXPECT_EQ(day.action, EAction::Report) << day.strError;
  const SReportOptions quiet = ParseReportOptions({"--went-quiet=7", "--top", "3"});
  ASSERT_EQ(quiet.action, EAction::Report) << quiet.strError;
  EXPECT_EQ(quiet.nQuietDays, 7);
  // The upper limit belongs to the range: 36500 passes here and 36501 fails in the table below.
  EXPECT_EQ(ParseReportOptions({"--went-quiet", "36500"}).nQuietDays, 36500);

  struct SCase {
    std::vector<std::string> args;
    std::string error;
  };
  // An --until one day before --since fails, which together with the equal days above fixes the
  // limit. A lone --until is an error, but a lone --since is not: RunReport completes it with the
  // day counted to.
  for (const SCase& c : std::vector<SCase>{
           {{"--since", "2026-02-30"},
            "--since needs a date as YYYY-MM-DD (or as Zelbrun writes it, 15. Dec 2026), not "
            "\"2026-02-30\""},
           {{"--since", "2026-12-01", "--until", "12/10/2026"},
            "--until needs a date as YYYY-MM-DD (or as Zelbrun writes it, 15. Dec 2026), not "
            "\"12/10/2026\""},
           {{"--since"}, "--since needs a value"},
           {{"--until", "2026-12-10"}, "--until needs --since"},
           {{"--since", "2026-12-10", "--until", "2026-12-09"}, "--until lies before --since"},
           {{"--went-quiet", "0"},
            "--went-quiet needs a number of days from 1 to 36500, not \"0\""},
           {{"--went-quiet", "-7"},
            "--went-quiet needs a number of days from 1 to 36500, not \"-7\""},
           {{"--went-quiet", "36501"},
            "--went-quiet needs a number of days from 1 to 36500, not \"36501\""},
           {{"--went-quiet", "7", "--stale", "14"}, "--went-quiet does not go with --stale"},
           {{"--went-quiet", "7", "--since", "2026-12-01"},
            "--went-quiet does not go with --since"},
           {{"--format", "prometheus", "--since", "2026-12-01"},
            "--since does not apply to --format prometheus, which exports every rule"},
           {{"--went-quiet", "7", "--format", "prometheus"},
            "--went-quiet does not apply to --format prometheus, which exports every rule"},
       }) {
    const SReportOptions options = ParseReportOptions(c.args);
    EXPECT_EQ(options.action, EAction::UsageError) << c.args[0];
    EXPECT_EQ(options.strError, c.error);
  }
}

}  // namespace
