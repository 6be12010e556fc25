// Test support (header only, never part of the library): a database built
// from a list of rows through the store layer, one run of the report's core,
// and the table of report cases that the SQLite and the PostgreSQL tests both
// run, checked with the strict parsers of tests/ReportFormats.h.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "report/ReportRun.h"
#include "report/tests/ReportFormats.h"
#include "store/sqlite/HitbookTestSupport.h"
#include "store/sqlite/SqliteDatabase.h"

namespace zelbrun_test {

// ---- The rows of a test database.
struct SCaseRow {
  // A row as it goes into Hitbook. In count and mru, nullopt is stored as SQL NULL, while an empty
  // mru string is stored as empty text; the cases use both forms, so keep them apart.
  std::string rule;
  std::optional<std::int64_t> count;
  std::optional<std::string> mru;
};

// An SQLite file with the table of res/hitbook.sql holding vecRows, made
// through the store layer (an empty file is an empty SQLite database).
inline void MakeSqliteDatabase(const std::string& strPath, const std::vector<SCaseRow>& vecRows) {
  // An earlier run may have left a database at this path, and its Hitbook table would make the
  // CREATE TABLE below fail. The result is ignored because having no file to remove is fine.
  std::remove(strPath.c_str());
  { std::ofstream create(strPath); }
  CSqliteDatabase db;
  db.Open(strPath);
  db.Execute("CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)");
  // One transaction around all inserts: without it SQLite would commit after each row, which would
  // make the case with 50000 rows very slow.
  db.Execute("BEGIN");
  for (const SCaseRow& row : vecRows) {
    // NULLs are written into the SQL text, so just the values that exist are bound. The numbered
    // parameters keep their index when one is left out: a row without a count becomes "VALUES (?1,
    // NULL, ?3)", and mru is still bound as 3.
    CSqliteStatement insert(db, std::string("INSERT INTO Hitbook VALUES (?1, ") +
                                    (row.count ? "?2" : "NULL") + ", " + (row.mru ? "?3" : "NULL") +
                                    ")");
    insert.BindText(1, row.rule);
    if (row.count) insert.BindInt64(2, *row.count);
    if (row.mru) insert.BindText(3, *row.mru);
    insert.Step();
  }
  db.Execute("COMMIT");
}

// ---- One run of the program's core.
struct SRunResult {
  // Starts at -1 so that a result which was not filled in cannot pass for exit code 0.
  int nExit = -1;
  std::string strOut;
  std::string strErr;
};

// Calls RunReport in this process with string streams in place of the real output and error
// streams, and with a fixed time of 2026-12-15 09:30:00, so results do not depend on the day the
// tests run. With nColumns left empty the text format must not cut lines: the text check in
// CheckReportCase compares a rule of a megabyte in full.
inline SRunResult RunReportWith(const std::vector<std::string>& vecArgs,
                                const CEnvironment& environment = CEnvironment(),
                                std::optional<std::size_t> nColumns = std::nullopt) {
  std::ostringstream out;
  std::ostringstream err;
  const SReportSurroundings surroundings{environment, {2026, 12, 15, 9, 30, 0}, nColumns, out, err};
  SRunResult result;
  result.nExit = RunReport(vecArgs, surroundings);
  result.strOut = out.str();
  result.strErr = err.str();
  return result;
}

// ---- The table of cases. Days count to 2026-12-15; stale is over 90 days.
struct SExpectedRow {
  // A row as the formats should show it. iso and daysAgo go together: ExpectJsonRows reads daysAgo
  // without a check whenever iso is not empty, so a row with a date must have both.
  std::string rule;      // as stored (CSV gives it byte for byte)
  std::string jsonRule;  // as JSON and HTML show it (valid UTF-8)
  std::optional<std::int64_t> count;
  std::string iso;  // "" when the last hit cannot be read
  std::optional<std::int64_t> daysAgo;
};

// The rows to store and the lists the report should make of them. totalHits is the sum of the
// counts that are not NULL and the divisor for each share. A row in stale or apart is in top as
// well, as top holds the whole table.
struct SReportCase {
  std::string name;
  std::vector<SCaseRow> rows;
  // When false, names in JSON differ from the stored ones, so CheckReportCase leaves out its JSON
  // comparison of last_hit, which looks rows up by name.
  bool bValidUtf8 = true;  // a server's UTF-8 table can hold the rows
  std::int64_t totalHits = 0;
  std::vector<SExpectedRow> top;    // every rule in Count order
  std::vector<SExpectedRow> stale;  // over 90 days, oldest first
  std::vector<SExpectedRow> apart;  // last hit or count unreadable
};

// googletest finds this overload by its name and uses it to print the test parameter. Failure
// messages then show the case name and not a dump of the object.
inline void PrintTo(const SReportCase& reportCase, std::ostream* pOut) { *pOut << reportCase.name; }

// Uses one text for both rule and jsonRule, which is right for valid UTF-8. A case with other
// bytes must overwrite jsonRule afterwards, as InvalidUtf8 does.
inline SExpectedRow Expect(std::string rule, std::optional<std::int64_t> count, std::string iso,
                           std::optional<std::int64_t> daysAgo) {
  return {rule, rule, count, std::move(iso), daysAgo};
}

// The cases are filled by position, so a new field in SReportCase or SCaseRow must go at the end
// or be added to each entry here. Rule names must be unique within a case, because CheckReportCase
// keys its maps by them.
inline std::vector<SReportCase> ReportCases() {
  std::vector<SReportCase> vecCases;
  // With no rows CSV still gives its header, JSON an empty array and the text format a sentence of
  // its own.
  vecCases.push_back({"EmptyTable", {}, true, 0, {}, {}, {}});
  // Days are counted between calendar dates, without the time of day: 27 September to 15 December
  // is 3 + 31 + 30 + 15 = 79. In the same way 23:59:59 on 14 December is 1 day ago in the next
  // case.
  vecCases.push_back({"OneRule",
                      {{"Viagra", 3, "27. Sep 2026 20:52:28 "}},
                      true,
                      3,
                      {Expect("Viagra", 3, "2026-09-27T20:52:28", 79)},
                      {},
                      {}});
  // Equal counts go by rule text; the stale ones oldest first.
  vecCases.push_back({"Ties",
                      {{"Cherry", 5, "01. Jan 2026 00:00:00 "},
                       {"Apple", 5, "02. Jan 2026 00:00:00 "},
                       {"Dates", 9, "14. Dec 2026 23:59:59 "},
                       {"Banana", 5, "31. Dec 2025 12:00:00 "}},
                      true,
                      24,
                      {Expect("Dates", 9, "2026-12-14T23:59:59", 1),
                       Expect("Apple", 5, "2026-01-02T00:00:00", 347),
                       Expect("Banana", 5, "2025-12-31T12:00:00", 349),
                       Expect("Cherry", 5, "2026-01-01T00:00:00", 348)},
                      {Expect("Banana", 5, "2025-12-31T12:00:00", 349),
                       Expect("Cherry", 5, "2026-01-01T00:00:00", 348),
                       Expect("Apple", 5, "2026-01-02T00:00:00", 347)},
                      {}});
  // An empty Count goes last and is listed apart, not dropped.
  vecCases.push_back({"NullCounts",
                      {{"NoCount", std::nullopt, "01. Jan 2020 00:00:00 "},
                       {"Counted", 2, "01. Jan 2020 00:00:00 "},
                       {"AlsoNoCount", std::nullopt, std::nullopt}},
                      true,
                      2,
                      {Expect("Counted", 2, "2020-01-01T00:00:00", 2540),
                       Expect("AlsoNoCount", std::nullopt, "", std::nullopt),
                       Expect("NoCount", std::nullopt, "2020-01-01T00:00:00", 2540)},
                      {Expect("Counted", 2, "2020-01-01T00:00:00", 2540)},
                      {Expect("AlsoNoCount", std::nullopt, "", std::nullopt),
                       Expect("NoCount", std::nullopt, "2020-01-01T00:00:00", 2540)}});
  // An MRU that is no date, or none at all, is listed apart with its text.
  vecCases.push_back(
      {"UnreadableMru",
       {{"Garbled", 4, "32. Foo 2005 99:99:99 "},
        {"Empty", 1, ""},
        {"Missing", 2, std::nullopt},
        {"Fine", 8, "15. Dec 2026 10:00:00 "}},
       true,
       15,
       {Expect("Fine", 8, "2026-12-15T10:00:00", 0), Expect("Garbled", 4, "", std::nullopt),
        Expect("Missing", 2, "", std::nullopt), Expect("Empty", 1, "", std::nullopt)},
       {},
       {Expect("Garbled", 4, "", std::nullopt), Expect("Missing", 2, "", std::nullopt),
        Expect("Empty", 1, "", std::nullopt)}});
  // Characters that CSV, JSON or HTML must quote or escape, among them a line break inside a CSV
  // field. The two rules with count 1 come in byte order of their text, "back" before "line",
  // although they are stored the other way round. Their equal dates keep that order in the stale
  // list too.
  vecCases.push_back({"Quotes",
                      {{"say \"hi\", 'you'", 2, "01. Jan 2026 00:00:00 "},
                       {"line\r\nbreak,\"", 1, "01. Jan 2026 00:00:00 "},
                       {"back\\slash\ttab", 1, "01. Jan 2026 00:00:00 "}},
                      true,
                      4,
                      {Expect("say \"hi\", 'you'", 2, "2026-01-01T00:00:00", 348),
                       Expect("back\\slash\ttab", 1, "2026-01-01T00:00:00", 348),
                       Expect("line\r\nbreak,\"", 1, "2026-01-01T00:00:00", 348)},
                      {Expect("say \"hi\", 'you'", 2, "2026-01-01T00:00:00", 348),
                       Expect("back\\slash\ttab", 1, "2026-01-01T00:00:00", 348),
                       Expect("line\r\nbreak,\"", 1, "2026-01-01T00:00:00", 348)},
                      {}});
  // A name of 1048576 letters and 7 characters of markup. It shows that no format fails on a very
  // long name and that CSV, JSON and text give it back whole.
  const std::string strMegabyte = "<b>" + std::string(1 << 20, 'M') + "</b>";
  // Markup, an entity, a terminal escape sequence and characters outside ASCII in rule names. The
  // name that already contains "&amp;" has to have its ampersand escaped once more in HTML, or a
  // browser would show a different name.
  SReportCase hostile{"HostileNames",
                      {{"<script>alert(1)</script>", 9, "01. Dec 2026 00:00:00 "},
                       {"Grad\xC2\xB0 Celsius", 7, "01. Dec 2026 00:00:00 "},
                       {"</td></tr><img src=x onerror=alert(2)>&amp;", 5, "01. Jan 2026 00:00:00 "},
                       {strMegabyte, 3, "01. Dec 2026 00:00:00 "},
                       {"]]><!-- \x1B[31mred \xE2\x80\xA8", 1, "01. Dec 2026 00:00:00 "}},
                      true,
                      25,
                      {},
                      {},
                      {}};
  // top is set after construction so that stale can copy its entry from it. 1 December is 14 days
  // before 15 December, and 1 January is 348.
  hostile.top = {
      Expect("<script>alert(1)</script>", 9, "2026-12-01T00:00:00", 14),
      Expect("Grad\xC2\xB0 Celsius", 7, "2026-12-01T00:00:00", 14),
      Expect("</td></tr><img src=x onerror=alert(2)>&amp;", 5, "2026-01-01T00:00:00", 348),
      Expect(strMegabyte, 3, "2026-12-01T00:00:00", 14),
      Expect("]]><!-- \x1B[31mred \xE2\x80\xA8", 1, "2026-12-01T00:00:00", 14)};
  // The entry with the January date is the one over 90 days; the others are 14 days old.
  hostile.stale = {hostile.top[2]};
  vecCases.push_back(hostile);
  // Bytes that are no UTF-8 (a single-byte log's degree sign, 0xB0): kept in
  // CSV, U+FFFD in JSON and HTML.
  SReportCase invalid{
      "InvalidUtf8",
      {{"Grad\xB0", 2, "01. Dec 2026 00:00:00 "}, {"\xFF\xFE\xC3", 1, "01. Dec 2026 00:00:00 "}},
      false,
      3,
      {},
      {},
      {}};
  // The expected rule keeps the stored bytes, which is what CSV must return. The JSON names are
  // replaced below.
  invalid.top = {Expect("Grad\xB0", 2, "2026-12-01T00:00:00", 14),
                 Expect("\xFF\xFE\xC3", 1, "2026-12-01T00:00:00", 14)};
  // One replacement character, written as its three UTF-8 bytes, stands for the one invalid byte.
  invalid.top[0].jsonRule = "Grad\xEF\xBF\xBD";
  // Each invalid byte gets its own replacement character, so three bytes give three of them. The
  // last, 0xC3, would begin a two-byte sequence but has nothing after it.
  invalid.top[1].jsonRule = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  vecCases.push_back(invalid);
  // Many rules: counts 1000 down to 1, fifty rules each; every tenth rule's
  // last hit is in 2020.
  SReportCase many{"FiftyThousandRules", {}, true, 0, {}, {}, {}};
  // Rows are made in the expected order, so top can be filled in the same pass. The zero-padded
  // number makes text order equal to number order among the fifty rules that share a count.
  for (int i = 0; i < 50000; ++i) {
    char szRule[32];
    std::snprintf(szRule, sizeof szRule, "rule %05d", i);
    // Integer division: rules 0 to 49 get 1000, rules 50 to 99 get 999, and rules 49950 to 49999
    // get 1. No count reaches 0.
    const std::int64_t nCount = 1000 - i / 50;
    const bool bOld = i % 10 == 0;
    many.rows.push_back(
        {szRule, nCount, bOld ? "01. Jan 2020 00:00:00 " : "01. Dec 2026 00:00:00 "});
    many.totalHits += nCount;
    many.top.push_back(Expect(szRule, nCount, bOld ? "2020-01-01T00:00:00" : "2026-12-01T00:00:00",
                              bOld ? 2540 : 14));
    // Gives 5000 stale rules with the same date, so among equally old rules the stale list must
    // keep the order of top.
    if (bOld) many.stale.push_back(many.top.back());
  }
  vecCases.push_back(many);
  return vecCases;
}

// ---- Checks of one format's output against a case.
inline void ExpectCsvRows(const std::vector<std::vector<std::string>>& vecRecords,
                          std::size_t nFirst, const std::vector<SExpectedRow>& vecExpected,
                          const std::string& strList, std::int64_t nTotal) {
  // nFirst is the index of the first record to compare, counting the header as 0. More records may
  // follow, because the stale list and the apart list come in one output and are checked by two
  // calls. An ASSERT here leaves this function but not its caller.
  ASSERT_GE(vecRecords.size(), nFirst + vecExpected.size());
  for (std::size_t i = 0; i < vecExpected.size(); ++i) {
    const std::vector<std::string>& record = vecRecords[nFirst + i];
    const SExpectedRow& expected = vecExpected[i];
    // A case table has no HitbookDay, so a record ends at "list". With the per-day history there
    // are more fields, which HistoryFields reads.
    ASSERT_EQ(record.size(), 8u) << "record " << nFirst + i;
    EXPECT_EQ(record[1], expected.rule) << "record " << nFirst + i;
    EXPECT_EQ(record[2], expected.count ? std::to_string(*expected.count) : "");
    // The share is empty without a count, and also when the total is 0, where it would be a
    // division by zero. For example, a count of 9 out of 24 hits must read as 0.375, with a small
    // tolerance for its decimal text.
    if (expected.count && nTotal > 0) {
      EXPECT_NEAR(std::stod(record[3]), double(*expected.count) / double(nTotal), 1e-12);
    } else {
      EXPECT_EQ(record[3], "");
    }
    // The message shows the first 40 bytes of the name, as a name can be a megabyte long.
    EXPECT_EQ(record[5], expected.iso) << expected.rule.substr(0, 40);
    EXPECT_EQ(record[6], expected.daysAgo ? std::to_string(*expected.daysAgo) : "");
    EXPECT_EQ(record[7], strList);
    // Stops after the first row that fails, so that the case with 50000 rules does not print
    // thousands of messages. HasFailure covers the whole test, so an earlier failure elsewhere
    // also ends the loop after one row.
    if (::testing::Test::HasFailure()) return;
  }
}

// Like ExpectCsvRows, but a JSON array has no header, so nFirst starts at 0. The kind is checked
// along with the text because JSON must tell a number from a string, and a missing value from an
// empty one.
inline void ExpectJsonRows(const SJson& array, std::size_t nFirst,
                           const std::vector<SExpectedRow>& vecExpected, const std::string& strList,
                           std::int64_t nTotal) {
  ASSERT_GE(array.items.size(), nFirst + vecExpected.size());
  for (std::size_t i = 0; i < vecExpected.size(); ++i) {
    const SJson& object = array.items[nFirst + i];
    const SExpectedRow& expected = vecExpected[i];
    ASSERT_EQ(object.kind, SJson::Kind::Object);
    EXPECT_EQ(object.members.size(), 8u);
    EXPECT_EQ(object["rank"].kind, SJson::Kind::Number);
    EXPECT_EQ(object["rule"].kind, SJson::Kind::String);
    EXPECT_EQ(object["rule"].text, expected.jsonRule) << "object " << nFirst + i;
    if (expected.count) {
      EXPECT_EQ(object["count"].kind, SJson::Kind::Number);
      // Comparing the text and not the value requires plain digits: 5.0 for a count of 5 would
      // fail.
      EXPECT_EQ(object["count"].text, std::to_string(*expected.count));
      if (nTotal > 0) {
        EXPECT_NEAR(object["share"].number, double(*expected.count) / double(nTotal), 1e-12);
      }
    } else {
      EXPECT_EQ(object["count"].kind, SJson::Kind::Null);
      EXPECT_EQ(object["share"].kind, SJson::Kind::Null);
    }
    // An unreadable last hit must give null in both derived fields, not an empty string or 0 days,
    // since 0 means a hit on the report's own day.
    if (expected.iso.empty()) {
      EXPECT_EQ(object["last_hit_iso"].kind, SJson::Kind::Null);
      EXPECT_EQ(object["days_ago"].kind, SJson::Kind::Null);
    } else {
      EXPECT_EQ(object["last_hit_iso"].text, expected.iso);
      EXPECT_EQ(object["days_ago"].text, std::to_string(*expected.daysAgo));
    }
    EXPECT_EQ(object["list"].text, strList);
    if (::testing::Test::HasFailure()) return;
  }
}

// Runs every format over the database strDatabase holding the rows of
// reportCase and checks what each says.
inline void CheckReportCase(const SReportCase& reportCase, const std::string& strDatabase) {
  SCOPED_TRACE(reportCase.name);
  // Fixes the day from which days_ago and the stale limit are counted, to match the numbers in
  // ReportCases.
  const std::vector<std::string> vecBase = {"--database", strDatabase, "--as-of", "2026-12-15"};
  // Runs the report with further options and returns its output. It uses EXPECT because a
  // googletest ASSERT cannot stand in a function that returns a value, so the caller goes on with
  // the output even after a failed run.
  const auto Run = [&](std::vector<std::string> vecMore) {
    std::vector<std::string> vecArgs = vecBase;
    vecArgs.insert(vecArgs.end(), vecMore.begin(), vecMore.end());
    SRunResult result = RunReportWith(vecArgs);
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    return result.strOut;
  };
  const std::vector<std::string> vecHeader = {"rank",     "rule",         "count",    "share",
                                              "last_hit", "last_hit_iso", "days_ago", "list"};
  {
    SCOPED_TRACE("csv");
    const auto vecRecords = ParseCsv(Run({"--format", "csv"}));
    // Without --top the list is not shortened: all rules must come, 50000 of them in the largest
    // case, after one header record.
    ASSERT_EQ(vecRecords.size(), reportCase.top.size() + 1);
    EXPECT_EQ(vecRecords[0], vecHeader);
    ExpectCsvRows(vecRecords, 1, reportCase.top, "top", reportCase.totalHits);
    // The stale rules come first and the unreadable ones after them in the same output. In
    // NullCounts that is a header, 1 stale and 2 apart, 4 records in all, and the apart list
    // begins at index 2.
    const auto vecStale = ParseCsv(Run({"--format", "csv", "--stale", "90"}));
    ASSERT_EQ(vecStale.size(), 1 + reportCase.stale.size() + reportCase.apart.size());
    ExpectCsvRows(vecStale, 1, reportCase.stale, "stale", reportCase.totalHits);
    ExpectCsvRows(vecStale, 1 + reportCase.stale.size(), reportCase.apart, "apart",
                  reportCase.totalHits);
    // The stored MRU text comes back byte for byte.
    std::map<std::string, std::string> mapMru;
    // CSV has no null, so a NULL MRU and an empty one both come back as an empty field.
    for (const SCaseRow& row : reportCase.rows) mapMru[row.rule] = row.mru.value_or("");
    for (std::size_t i = 1; i < vecRecords.size(); ++i) {
      ASSERT_EQ(vecRecords[i][4], mapMru[vecRecords[i][1]]) << vecRecords[i][1].substr(0, 40);
    }
  }
  {
    SCOPED_TRACE("json");
    const SJson top = ParseJson(Run({"--format", "json"}));
    ASSERT_EQ(top.kind, SJson::Kind::Array);
    ASSERT_EQ(top.items.size(), reportCase.top.size());
    ExpectJsonRows(top, 0, reportCase.top, "top", reportCase.totalHits);
    // Ranks count up from 1 with no shared places: in Ties the three rules with count 5 have ranks
    // 2, 3 and 4.
    for (std::size_t i = 0; i < top.items.size(); ++i) {
      ASSERT_EQ(top.items[i]["rank"].text, std::to_string(i + 1));
    }
    // last_hit is MRU exactly as stored (its trailing blank too), null
    // without one; last_hit_iso the clean date (checked above).
    if (reportCase.bValidUtf8) {
      // Unlike the CSV map this one keeps NULL apart from empty text, as JSON shows the first as
      // null and the second as "". The lookup by the JSON name works because valid names are the
      // same in both forms.
      std::map<std::string, std::optional<std::string>> mapMru;
      for (const SCaseRow& row : reportCase.rows) mapMru[row.rule] = row.mru;
      for (const SJson& item : top.items) {
        const std::optional<std::string>& mru = mapMru.at(item["rule"].text);
        if (mru) {
          EXPECT_EQ(item["last_hit"].kind, SJson::Kind::String);
          EXPECT_EQ(item["last_hit"].text, *mru);
        } else {
          EXPECT_EQ(item["last_hit"].kind, SJson::Kind::Null);
        }
      }
    }
    const SJson stale = ParseJson(Run({"--format", "json", "--stale", "90"}));
    ASSERT_EQ(stale.items.size(), reportCase.stale.size() + reportCase.apart.size());
    ExpectJsonRows(stale, 0, reportCase.stale, "stale", reportCase.totalHits);
    ExpectJsonRows(stale, reportCase.stale.size(), reportCase.apart, "apart", reportCase.totalHits);
    // --top cuts the list to its first rules.
    const SJson first = ParseJson(Run({"--format", "json", "--top", "2"}));
    // The minimum covers the cases with fewer than two rules. The rows are checked against the
    // total of the whole table, so a cut list must not change the shares.
    ASSERT_EQ(first.items.size(), std::min<std::size_t>(2, reportCase.top.size()));
    ExpectJsonRows(first, 0,
                   std::vector<SExpectedRow>(reportCase.top.begin(),
                                             reportCase.top.begin() + first.items.size()),
                   "top", reportCase.totalHits);
  }
  {
    SCOPED_TRACE("text");
    // Lines after the heading line, one per rule, in order; the rule text
    // starts at the column of the heading "Rule" on every line.
    const std::string strText = Run({});
    std::vector<std::string> vecLines;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) vecLines.push_back(strLine);
    if (reportCase.top.empty()) {
      ASSERT_FALSE(vecLines.empty());
      EXPECT_EQ(vecLines[0], "No rules in the table.");
    } else {
      ASSERT_FALSE(vecLines.empty());
      // Positions are taken from the heading line and not fixed, since column widths may depend on
      // the data.
      const std::size_t nRuleColumn = vecLines[0].find("Rule");
      ASSERT_NE(nRuleColumn, std::string::npos);
      // The count is read from just after "#", where the rank column ends, to the end of "Count",
      // which is 5 letters long.
      const std::size_t nCountStart = vecLines[0].find('#') + 1;
      const std::size_t nCountEnd = vecLines[0].find("Count") + 5;
      std::size_t nLine = 1;
      for (const SExpectedRow& expected : reportCase.top) {
        // The name of such a rule is not compared, but its line is still counted. That requires a
        // line break inside a name not to break the output line, or the rules after it would be
        // compared with the wrong lines.
        if (expected.rule.find_first_of("\r\n\t\x1B") != std::string::npos ||
            expected.jsonRule != expected.rule) {
          ++nLine;  // shown with U+FFFD; SafeText's tests check that
          continue;
        }
        ASSERT_LT(nLine, vecLines.size());
        const std::string& strLine = vecLines[nLine++];
        // Columns before the rule are ASCII, so bytes are columns.
        EXPECT_EQ(strLine.substr(nRuleColumn), expected.rule);
        // The count stands right-aligned under its heading.
        std::string strCount = strLine.substr(nCountStart, nCountEnd - nCountStart);
        // For a rule without a count the field is all blanks; find_first_not_of then returns npos
        // and erase clears the string, which matches the expected "".
        strCount.erase(0, strCount.find_first_not_of(' '));
        EXPECT_EQ(strCount, expected.count ? std::to_string(*expected.count) : "") << strLine;
        // Leaves this loop but not the function, so HTML and Prometheus are still checked.
        if (::testing::Test::HasFailure()) break;
      }
    }
  }
  {
    SCOPED_TRACE("html");
    const std::string strHtml = Run({"--format", "html"});
    // The page may hold no script or image element at all, so any match comes from a rule name
    // that was not escaped.
    EXPECT_EQ(strHtml.find("<script"), std::string::npos);
    EXPECT_EQ(strHtml.find("<img"), std::string::npos);
    EXPECT_EQ(strHtml.find("\x1B"), std::string::npos);
    // The bars: the first 20 counted rules, in rank order.
    std::vector<std::int64_t> vecBars;
    for (std::size_t n = strHtml.find("data-count=\""); n != std::string::npos;
         n = strHtml.find("data-count=\"", n + 1)) {
      // The searched text data-count=" is 12 characters long, so the number begins 12 after the
      // match, and stoll stops at the closing quote.
      vecBars.push_back(std::stoll(strHtml.substr(n + 12)));
    }
    std::vector<std::int64_t> vecCounts;
    for (const SExpectedRow& expected : reportCase.top) {
      // A rule without a count gets no bar and does not use up one of the 20 places.
      if (expected.count && vecCounts.size() < 20) vecCounts.push_back(*expected.count);
    }
    EXPECT_EQ(vecBars, vecCounts);
    for (const SExpectedRow& expected : reportCase.top) {
      // A name without these characters may stand in the page unchanged, so its absence proves
      // nothing. Very long names are left out as well.
      if (expected.rule.size() > 200 ||
          expected.rule.find_first_of("<>&\"'") == std::string::npos) {
        continue;
      }
      EXPECT_EQ(strHtml.find(expected.rule), std::string::npos) << "unescaped: " << expected.rule;
    }
  }
  {
    SCOPED_TRACE("prometheus");
    // One series per rule, named as valid UTF-8; its hits the count (0
    // without one); its last hit, read back on the local clock, the date.
    const auto vecFamilies = ParsePrometheus(Run({"--format", "prometheus"}));
    // Keyed by jsonRule, as labels are valid UTF-8. The pointers refer to rows in reportCase.top,
    // which must not change while the map is in use.
    std::map<std::string, const SExpectedRow*> mapExpected;
    for (const SExpectedRow& expected : reportCase.top) mapExpected[expected.jsonRule] = &expected;
    // Finds the expected row by the sample's single "rule" label. On a mismatch it records the
    // failure and returns null, and the callers stop there.
    const auto Expected = [&](const SPromSample& sample) -> const SExpectedRow* {
      if (sample.labels.size() != 1 || sample.labels[0].first != "rule") {
        ADD_FAILURE() << "labels of " << sample.name;
        return nullptr;
      }
      const auto it = mapExpected.find(sample.labels[0].second);
      if (it == mapExpected.end()) ADD_FAILURE() << "unknown rule " << sample.labels[0].second;
      return it == mapExpected.end() ? nullptr : it->second;
    };
    const SPromFamily& hits = PromFamily(vecFamilies, "zelbrun_rule_hits_total");
    EXPECT_EQ(hits.type, "counter");
    ASSERT_EQ(hits.samples.size(), mapExpected.size());
    for (const SPromSample& sample : hits.samples) {
      const SExpectedRow* pExpected = Expected(sample);
      if (!pExpected) return;
      ASSERT_EQ(sample.value, std::to_string(pExpected->count.value_or(0)));
    }
    const SPromFamily& lastHits =
        PromFamily(vecFamilies, "zelbrun_rule_last_hit_timestamp_seconds");
    EXPECT_EQ(lastHits.type, "gauge");
    std::size_t nDated = 0;
    // A rule whose last hit is unreadable must have no timestamp sample, since 0 would read as
    // 1970. In UnreadableMru 1 of 4 rules has one.
    for (const SExpectedRow& expected : reportCase.top) nDated += expected.iso.empty() ? 0 : 1;
    ASSERT_EQ(lastHits.samples.size(), nDated);
    for (const SPromSample& sample : lastHits.samples) {
      const SExpectedRow* pExpected = Expected(sample);
      if (!pExpected) return;
      // The MRU text names no time zone and is taken as local time. As RunReport runs in this
      // process, both directions use the same zone, and the check does not depend on which one it
      // is.
      const std::time_t t = static_cast<std::time_t>(std::stoll(sample.value));
      std::tm tm{};
      ::localtime_r(&t, &tm);
      char szIso[32];
      std::strftime(szIso, sizeof szIso, "%Y-%m-%dT%H:%M:%S", &tm);
      ASSERT_EQ(szIso, pExpected->iso) << sample.labels[0].second.substr(0, 40);
    }
    const SPromFamily& rules = PromFamily(vecFamilies, "zelbrun_rules");
    EXPECT_EQ(rules.type, "gauge");
    ASSERT_EQ(rules.samples.size(), 1u);
    EXPECT_EQ(rules.samples[0].value, std::to_string(mapExpected.size()));
  }
}

// ---- The per-day history: one small table, the same on both engines.
// Days count to 2026-12-15: the last 7 days are 12-09..12-15, the 7 before
// 12-02..12-08.

// The text of res/NAME (the shipped table scripts).
inline std::string ResScript(const std::string& strName) {
  // A file that cannot be opened gives an empty text, so the check below fails and names the
  // script.
  std::ifstream in(std::string(ZELBRUN_RES_DIR) + "/" + strName);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("CREATE TABLE HitbookDay"), std::string::npos) << strName;
  return text.str();
}

// Listed in descending Count order, on which the ties in CheckHistoryCase rely. Count is
// independent of the per-day rows: Alpha has 100 here but 1019 hits in HitbookDay. The last rule
// has no per-day rows at all.
inline std::vector<SCaseRow> HistoryCaseRows() {
  return {{"Alpha", 100, "14. Dec 2026 10:00:00"},
          {"Beta", 50, "10. Dec 2026 10:00:00"},
          {"Quiet", 30, "06. Dec 2026 10:00:00"},
          {"Gamma", 10, "14. Dec 2026 10:00:00"},
          {"No history <b>", 5, "01. Jan 2026 10:00:00"}};
}

// Regel, Day, Hits.
inline const char* kHistoryCaseInsert =
    "INSERT INTO HitbookDay (Regel, Day, Hits) VALUES "
    "('Alpha', '2026-12-15', 3), ('Alpha', '2026-12-09', 2), ('Alpha', '2026-12-08', 4), "
    "('Alpha', '2026-12-01', 10), ('Alpha', '2026-09-16', 1000), "
    "('Beta', '2026-12-05', 20), ('Beta', '2026-12-10', 1), "
    "('Gamma', '2026-12-14', 6), ('Quiet', '2026-12-03', 7), ('Quiet', '2026-12-06', 2), "
    "('Gone from Hitbook', '2026-12-12', 500)";

// CSV records by rule: the fields after "list".
inline std::map<std::string, std::vector<std::string>> HistoryFields(const std::string& strCsv,
                                                                     std::size_t nFields) {
  std::map<std::string, std::vector<std::string>> mapFields;
  const auto vecRecords = ParseCsv(strCsv);
  for (const auto& record : vecRecords) {
    EXPECT_EQ(record.size(), 8 + nFields) << strCsv;
    // The header is recognised by its address, as the first record. A record of the wrong length
    // has already been reported and is skipped, because taking the fields from index 8 could run
    // past its end.
    if (&record == &vecRecords.front() || record.size() != 8 + nFields) continue;
    mapFields[record[1]] = std::vector<std::string>(record.begin() + 8, record.end());
  }
  return mapFields;
}

// The rule names in output order, which the map from HistoryFields does not keep. A list with just
// a header gives an empty vector.
inline std::vector<std::string> CsvRules(const std::string& strCsv) {
  std::vector<std::string> vecRules;
  const auto vecRecords = ParseCsv(strCsv);
  for (std::size_t i = 1; i < vecRecords.size(); ++i) vecRules.push_back(vecRecords[i].at(1));
  return vecRules;
}

// What every format says of the history case table in strDatabase.
inline void CheckHistoryCase(const std::string& strDatabase) {
  using CFields = std::map<std::string, std::vector<std::string>>;
  const std::vector<std::string> vecDb = {"--database", strDatabase, "--as-of", "2026-12-15"};
  auto Run = [&](std::vector<std::string> vecArgs) {
    vecArgs.insert(vecArgs.end(), vecDb.begin(), vecDb.end());
    SRunResult result = RunReportWith(vecArgs);
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    EXPECT_EQ(result.strErr, "");
    return result.strOut;
  };

  // The last two weeks beside every rule; nothing of the rule that Hitbook
  // no longer holds.
  const std::string strCsv = Run({"--format", "csv"});
  EXPECT_EQ(strCsv.substr(0, strCsv.find('\r')),
            "rank,rule,count,share,last_hit,last_hit_iso,days_ago,list,hits_last_7_days,"
            "hits_previous_7_days");
  // Alpha has 3 on 12-15 and 2 on 12-09, which gives 5; its 4 on 12-08 is in the week before, and
  // its 10 on 12-01 falls one day short of that week. Rules without hits show 0, not an empty
  // field.
  EXPECT_EQ(HistoryFields(strCsv, 2), (CFields{{"Alpha", {"5", "4"}},
                                               {"Beta", {"1", "20"}},
                                               {"Quiet", {"0", "9"}},
                                               {"Gamma", {"6", "0"}},
                                               {"No history <b>", {"0", "0"}}}));
  const SJson json = ParseJson(Run({"--format", "json", "--top", "2"}));
  ASSERT_EQ(json.items.size(), 2u);
  EXPECT_EQ(json.items[0]["rule"].text, "Alpha");
  EXPECT_EQ(json.items[0]["hits_last_7_days"].text, "5");
  EXPECT_EQ(json.items[0]["hits_previous_7_days"].text, "4");
  EXPECT_EQ(json.items[1]["hits_previous_7_days"].text, "20");
  const std::string strText = Run({});
  EXPECT_NE(strText.find("Days  7 days  7 before  Rule\n"), std::string::npos) << strText;
  EXPECT_NE(strText.find("     5         4  Alpha\n"), std::string::npos) << strText;

  // --since orders by the period; equal periods keep Count order.
  const std::string strSince =
      Run({"--format", "csv", "--since", "2026-12-01", "--until", "10. Dec 2026"});
  // Both end days count: from 12-01 to 12-10 Beta has 20 + 1 = 21, Alpha 10 + 4 + 2 = 16 and Quiet
  // 7 + 2 = 9. Gamma and the last rule have 0 and stay in Count order, 10 before 5. The end date
  // is given in the form MRU uses, which must be accepted too.
  EXPECT_EQ(CsvRules(strSince),
            (std::vector<std::string>{"Beta", "Alpha", "Quiet", "Gamma", "No history <b>"}));
  // The period's hits are a third field after the two weeks, which are still counted back from
  // --as-of and not from --until.
  EXPECT_EQ(HistoryFields(strSince, 3)["Beta"], (std::vector<std::string>{"1", "20", "21"}));
  EXPECT_EQ(HistoryFields(strSince, 3)["Alpha"], (std::vector<std::string>{"5", "4", "16"}));
  EXPECT_EQ(ParseCsv(strSince).at(1).at(0), "1");                   // Beta ranks first
  const std::string strSinceText = Run({"--since", "2026-12-14"});  // up to --as-of
  EXPECT_EQ(strSinceText.substr(0, strSinceText.find('\n')),
            "Rules by their hits from 2026-12-14 to 2026-12-15:");
  EXPECT_LT(strSinceText.find("Gamma"), strSinceText.find("Alpha"));  // 6 against 3

  // --went-quiet: hits in the DAYS before the last DAYS, none since.
  for (const auto& [pszDays, vecExpected] :
       std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"7", {"Quiet"}}, {"5", {"Quiet", "Beta"}}, {"1", {"Gamma"}}, {"30", {}}}) {
    // For 5 the last days are 12-11 to 12-15 and the days before 12-06 to 12-10: Quiet has 2 there
    // and Beta 1, while Alpha is out through its hits on 12-15. For 1, Gamma has 6 on 12-14 and
    // nothing on 12-15. For 30, no rule has hits from 10-17 to 11-15.
    const std::string strQuiet = Run({"--format", "csv", "--went-quiet", pszDays});
    EXPECT_EQ(CsvRules(strQuiet), vecExpected) << pszDays;
    for (const auto& record : ParseCsv(strQuiet)) {
      // Passes over the header record, whose eighth field is the word "list" itself.
      if (record.at(7) != "list") {
        EXPECT_EQ(record.at(7), "quiet");
      }
    }
  }
  // The third field is the hits in the 5 days before the last 5, so just the 2 of 12-06; the 7 of
  // 12-03 lie further back.
  EXPECT_EQ(HistoryFields(Run({"--format", "csv", "--went-quiet", "5"}), 3)["Quiet"],
            (std::vector<std::string>{"0", "9", "2"}));
  const std::string strQuietText = Run({"--went-quiet", "7"});
  EXPECT_EQ(strQuietText.substr(0, strQuietText.find('\n')),
            "Rules with hits in the 7 days before the last 7 days up to 2026-12-15 and none "
            "since, most hits first:");

  // The page: a bar for each of the 90 days, zeros included, and a per-day
  // line beside each top rule with a count.
  const std::string strHtml = Run({"--format", "html"});
  std::size_t nDays = 0;
  for (std::size_t n = strHtml.find("class=\"day\""); n != std::string::npos;
       n = strHtml.find("class=\"day\"", n + 1)) {
    ++nDays;
  }
  // The 90 days include the last one: 14 in September from the 17th, 31, 30 and 15 make 90.
  // Alpha's 1000 hits on 09-16 lie one day outside, so a range one day too long would show up
  // here.
  EXPECT_EQ(nDays, 90u);
  EXPECT_NE(strHtml.find("data-day=\"2026-09-17\" data-hits=\"0\""), std::string::npos);
  EXPECT_EQ(strHtml.find("data-day=\"2026-09-16\""), std::string::npos);
  EXPECT_NE(strHtml.find("data-day=\"2026-12-05\" data-hits=\"20\""), std::string::npos);
  EXPECT_NE(strHtml.find("data-day=\"2026-12-15\" data-hits=\"3\""), std::string::npos);
  std::size_t nLines = 0;
  for (std::size_t n = strHtml.find("<polyline"); n != std::string::npos;
       n = strHtml.find("<polyline", n + 1)) {
    ++nLines;
  }
  // One line for each of the five rules, also for the one without per-day rows.
  EXPECT_EQ(nLines, 5u);
  const std::string strPeriodHtml = Run({"--format", "html", "--since", "2026-12-01"});
  // With --since the bars begin on the given day itself, in place of the 90 days.
  EXPECT_NE(strPeriodHtml.find("data-day=\"2026-12-01\" data-hits=\"10\""), std::string::npos);
  EXPECT_EQ(strPeriodHtml.find("data-day=\"2026-11-30\""), std::string::npos);
}

}  // namespace zelbrun_test
