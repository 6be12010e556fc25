#include "report/PrometheusReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>

#include "report/ReportTestSupport.h"

using namespace zelbrun_test;

namespace {

// TZ set for the life of the object, the old value back after it.
class CTimeZone {
 public:
  explicit CTimeZone(const char* pszZone) {
    if (const char* pszOld = std::getenv("TZ")) m_strOld = pszOld;
    ::setenv("TZ", pszZone, 1);
    ::tzset();
  }
  ~CTimeZone() {
    if (m_strOld)
      ::setenv("TZ", m_strOld->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  CTimeZone(const CTimeZone&) = delete;
  CTimeZone& operator=(const CTimeZone&) = delete;

 private:
  std::optional<std::string> m_strOld;
};

SReport ReportOf(std::vector<SRuleCount> vecRows) {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  return BuildReport(std::move(vecRows), settings);
}

// rule label -> value, for one family of the parsed text.
std::map<std::string, std::string> ByRule(const std::vector<SPromFamily>& vecFamilies,
                                          const std::string& strFamily) {
  std::map<std::string, std::string> mapValues;
  for (const SPromSample& sample : PromFamily(vecFamilies, strFamily).samples) {
    EXPECT_EQ(sample.labels.size(), 1u);
    EXPECT_EQ(sample.timestamp, "");
    if (sample.labels.size() == 1) mapValues[sample.labels[0].second] = sample.value;
  }
  return mapValues;
}

TEST(PrometheusReportTest, WritesTheThreeFamiliesExactly) {
  const CTimeZone utc("UTC0");
  const std::string strText = PrometheusReport(ReportOf({
      {"Viagra", 3, "27. Sep 2005 20:52:28 "},
      {"say \"hi\"\\\n", 1, "not a date"},
      {"NoCount", std::nullopt, "01. Jan 1970 00:00:01 "},
      {"Viagra", 2, "01. Jan 2005 00:00:00 "},
  }));
  EXPECT_EQ(strText,
            "# HELP zelbrun_rule_hits_total Hits of a filter rule, summed from the Count column "
            "of Hitbook.\n"
            "# TYPE zelbrun_rule_hits_total counter\n"
            "zelbrun_rule_hits_total{rule=\"Viagra\"} 5\n"
            "zelbrun_rule_hits_total{rule=\"say \\\"hi\\\"\\\\\\n\"} 1\n"
            "zelbrun_rule_hits_total{rule=\"NoCount\"} 0\n"
            "# HELP zelbrun_rule_last_hit_timestamp_seconds Last hit of a filter rule (MRU of "
            "Hitbook) as Unix time.\n"
            "# TYPE zelbrun_rule_last_hit_timestamp_seconds gauge\n"
            "zelbrun_rule_last_hit_timestamp_seconds{rule=\"Viagra\"} 1127854348\n"
            "zelbrun_rule_last_hit_timestamp_seconds{rule=\"NoCount\"} 1\n"
            "# HELP zelbrun_rules Filter rules in Hitbook.\n"
            "# TYPE zelbrun_rules gauge\n"
            "zelbrun_rules 3\n");
  const auto vecFamilies = ParsePrometheus(strText);
  EXPECT_EQ(PromFamily(vecFamilies, "zelbrun_rule_hits_total").type, "counter");
  EXPECT_EQ(PromFamily(vecFamilies, "zelbrun_rules").type, "gauge");
}

// Rows of one rule are one series: counts summed (empty and negative ones
// add 0, the sum stops at the limit), the latest MRU; names that show the
// same once invalid bytes are U+FFFD are one series too.
TEST(PrometheusReportTest, RowsOfOneRuleAreOneSeries) {
  const CTimeZone utc("UTC0");
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct SCase {
    std::string name;
    std::vector<SRuleCount> rows;
    std::map<std::string, std::string> hits;
    std::map<std::string, std::string> lastHits;
  };
  const std::string strFffd = "\xEF\xBF\xBD";
  const std::vector<SCase> vecCases = {
      {"Summed",
       {{"a", 2, "01. Dec 2026 00:00:00 "},
        {"b", 1, std::nullopt},
        {"a", std::nullopt, "garbage"},
        {"a", 7, "30. Nov 2026 00:00:00 "},
        {"a", -4, std::nullopt}},
       {{"a", "9"}, {"b", "1"}},
       {{"a", "1796083200"}}},
      {"OnlyEmptyCounts",
       {{"x", std::nullopt, std::nullopt}, {"x", std::nullopt, ""}},
       {{"x", "0"}},
       {}},
      {"Saturates",
       {{"big", kMax, std::nullopt}, {"big", 5, std::nullopt}},
       {{"big", std::to_string(kMax)}},
       {}},
      {"InvalidBytesShowTheSame",
       {{"\xFF", 1, "01. Dec 2026 00:00:00 "},
        {"\xFE", 2, "02. Dec 2026 00:00:00 "},
        {"Grad\xB0", 4, std::nullopt},
        {"Grad\xC2\xB0", 8, std::nullopt}},
       {{strFffd, "3"}, {"Grad" + strFffd, "4"}, {"Grad\xC2\xB0", "8"}},
       {{strFffd, "1796169600"}}},
      {"BeforeNineteenSeventy",
       {{"old", 1, "31. Dec 1969 23:59:59 "}},
       {{"old", "1"}},
       {{"old", "-1"}}},
  };
  for (const SCase& c : vecCases) {
    SCOPED_TRACE(c.name);
    const auto vecFamilies = ParsePrometheus(PrometheusReport(ReportOf(c.rows)));
    EXPECT_EQ(ByRule(vecFamilies, "zelbrun_rule_hits_total"), c.hits);
    EXPECT_EQ(ByRule(vecFamilies, "zelbrun_rule_last_hit_timestamp_seconds"), c.lastHits);
    const SPromFamily& rules = PromFamily(vecFamilies, "zelbrun_rules");
    ASSERT_EQ(rules.samples.size(), 1u);
    EXPECT_EQ(rules.samples[0].value, std::to_string(c.hits.size()));
  }
}

// MRU is the local time the importer wrote; the zone of the process says
// which instant that was, summer time included.
TEST(PrometheusReportTest, LastHitIsLocalTimeInTheProcessZone) {
  struct SCase {
    const char* pszZone;
    const char* pszMru;
    std::int64_t nUnix;
  };
  for (const SCase& c : std::vector<SCase>{
           {"UTC0", "27. Sep 2005 20:52:28 ", 1127854348},
           {"CET-1CEST,M3.5.0,M10.5.0/3", "27. Sep 2005 20:52:28 ", 1127847148},  // UTC+2
           {"CET-1CEST,M3.5.0,M10.5.0/3", "15. Dec 2026 10:00:00 ", 1797325200},  // UTC+1
           {"EST5EDT,M3.2.0,M11.1.0", "15. Dec 2026 04:00:00 ", 1797325200},
           // Shown twice: the first, still summer time (UTC+2).
           {"CET-1CEST,M3.5.0,M10.5.0/3", "30. Oct 2005 02:30:00 ", 1130632200},
           {"CET-1CEST,M3.5.0,M10.5.0/3", "30. Oct 2005 03:00:00 ", 1130637600},
           // Skipped: UTC+1, the offset before the clock moved on.
           {"CET-1CEST,M3.5.0,M10.5.0/3", "27. Mar 2005 02:30:00 ", 1111887000},
           {"CET-1CEST,M3.5.0,M10.5.0/3", "27. Mar 2005 03:00:00 ", 1111885200},
           {"UTC0", "01. Jan 1900 00:00:00 ", -2208988800},
       }) {
    const CTimeZone zone(c.pszZone);
    CDateTimeValue dt;
    ASSERT_TRUE(dt.Parse(c.pszMru));
    EXPECT_EQ(LocalUnixTime(dt), c.nUnix) << c.pszZone << " " << c.pszMru;
    const auto vecFamilies = ParsePrometheus(PrometheusReport(ReportOf({{"r", 1, c.pszMru}})));
    EXPECT_EQ(ByRule(vecFamilies, "zelbrun_rule_last_hit_timestamp_seconds"),
              (std::map<std::string, std::string>{{"r", std::to_string(c.nUnix)}}));
  }
  EXPECT_EQ(LocalUnixTime(CDateTimeValue(0, CDateTimeValue::EStatus::Invalid)), std::nullopt);
}

// The parser that the report's tests rely on refuses what the format does
// not allow.
TEST(PrometheusParserTest, RefusesWhatTheFormatForbids) {
  struct SCase {
    std::string text;
    std::string reason;
  };
  const std::vector<SCase> vecCases = {
      {"m 1", "not ended by LF"},
      {"m 1\n\n", "neither HELP, TYPE nor a sample"},
      {"# a comment\nm 1\n", "neither HELP, TYPE nor a sample"},
      {"1m 1\n", "bad metric name"},
      {"m-x 1\n", "bad metric name"},
      {"m{r-x=\"a\"} 1\n", "bad label name"},
      {"m{__r=\"a\"} 1\n", "bad label name"},
      {"m{r=\"a\",r=\"b\"} 1\n", "label r twice"},
      {"m{r=a} 1\n", "not quoted"},
      {"m{r=\"a\"b\"} 1\n", "not followed by , or }"},
      {"m{r=\"a\\tb\"} 1\n", "bad escape \\t"},
      {"m{r=\"a\n\"} 1\n", "unterminated"},
      {"m{r=\"\xFF\"} 1\n", "not valid UTF-8"},
      {"m{r=\"\xED\xA0\x80\"} 1\n", "not valid UTF-8"},
      {"m{r=\"a\"} 1\nm{r=\"a\"} 2\n", "series repeated"},
      {"m{r=\"a\",s=\"b\"} 1\nm{s=\"b\",r=\"a\"} 2\n", "series repeated"},
      {"m 1x\n", "bad value"},
      {"m  1\n", "bad value"},
      {"m 1 now\n", "bad timestamp"},
      {"# TYPE m counter\n# TYPE m gauge\nm 1\n", "second TYPE"},
      {"# HELP m a\n# HELP m b\nm 1\n", "second HELP"},
      {"# HELP m a\\tb\nm 1\n", "bad escape in HELP"},
      {"# TYPE m bogus\nm 1\n", "unknown type"},
      {"m 1\n# TYPE m gauge\n", "after the samples"},
      {"m{r=\"a\"} 1\nn 1\nm{r=\"b\"} 1\n", "not together"},
      {"# TYPE m counter\nm -1\n", "counter below 0"},
  };
  for (const SCase& c : vecCases) {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      ParsePrometheus(c.text);
    }
    ASSERT_EQ(failures.size(), 1) << c.text;
    EXPECT_THAT(failures.GetTestPartResult(0).message(), ::testing::HasSubstr(c.reason)) << c.text;
  }
  // And takes what it allows.
  const auto vecFamilies = ParsePrometheus(
      "# HELP m a\\\\b\\nc\n# TYPE m gauge\nm{r=\"\\\\\\\"\\n\",s=\"\",} -1.5e3 -7\n"
      "m NaN\nother_total{r=\"x\"} +Inf\n");
  ASSERT_EQ(vecFamilies.size(), 2u);
  EXPECT_EQ(vecFamilies[0].help, "a\\b\nc");
  ASSERT_EQ(vecFamilies[0].samples.size(), 2u);
  EXPECT_EQ(vecFamilies[0].samples[0].labels,
            (std::vector<std::pair<std::string, std::string>>{{"r", "\\\"\n"}, {"s", ""}}));
  EXPECT_EQ(vecFamilies[0].samples[0].timestamp, "-7");
  EXPECT_EQ(vecFamilies[1].type, "untyped");
}

}  // namespace
