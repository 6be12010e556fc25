#include "report/JsonReport.h"

#include <gtest/gtest.h>

#include "report/ReportTestSupport.h"

using namespace zelbrun_test;

namespace {

TEST(JsonReportTest, FieldsAreTypedAndTextIsValidUtf8) {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  const SReport report = BuildReport({{"Grad\xB0 \"x\"\n", 3, "27. Sep 2005 20:52:28 "},
                                      {"none", std::nullopt, std::nullopt},
                                      {"minus", -1, "\xFF"}},
                                     settings);
  const SJson json = ParseJson(JsonReport(report));
  ASSERT_EQ(json.kind, SJson::Kind::Array);
  ASSERT_EQ(json.items.size(), 3u);
  const SJson& first = json.items[0];
  EXPECT_EQ(first["rank"].text, "1");
  EXPECT_EQ(first["rule"].text, "Grad\xEF\xBF\xBD \"x\"\n");
  EXPECT_EQ(first["count"].text, "3");
  EXPECT_EQ(first["share"].text, "1.5");  // 3 of 2 hits in all: counts as stored
  EXPECT_EQ(first["last_hit"].text, "27. Sep 2005 20:52:28 ");
  EXPECT_EQ(first["last_hit_iso"].text, "2005-09-27T20:52:28");
  EXPECT_EQ(first["days_ago"].kind, SJson::Kind::Number);
  EXPECT_EQ(first["list"].text, "top");
  EXPECT_EQ(json.items[1]["rule"].text, "minus");
  EXPECT_EQ(json.items[1]["count"].text, "-1");
  EXPECT_EQ(json.items[1]["last_hit"].text, "\xEF\xBF\xBD");
  EXPECT_EQ(json.items[1]["last_hit_iso"].kind, SJson::Kind::Null);
  for (const char* pszNull : {"count", "share", "last_hit", "last_hit_iso", "days_ago"}) {
    EXPECT_EQ(json.items[2][pszNull].kind, SJson::Kind::Null) << pszNull;
  }
  EXPECT_EQ(JsonReport(BuildReport({}, settings)), "[]\n");
}

}  // namespace
