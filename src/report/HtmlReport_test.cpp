#include "report/HtmlReport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

SReport Sample() {
  SReportSettings settings;
  settings.asOf.SetFromFields(2026, 12, 15, 0, 0, 0);
  settings.nTop = 20;
  settings.nStaleDays = 90;
  std::vector<SRuleCount> vecRows = {
      {"<script>alert(1)</script>", 40, "01. Jan 2020 00:00:00 "},
      {"Viagra", 100, "14. Dec 2026 00:00:00 "},
      {std::string(200, 'L'), 10, "14. Dec 2026 00:00:00 "},
      {"Grad\xB0", 0, "x"},
  };
  return BuildReport(std::move(vecRows), settings);
}

TEST(HtmlReportTest, SelfContainedWithAPolicyThatLoadsNothing) {
  const std::string strHtml =
      HtmlReport(Sample(), {"postgresql://me:***@host/db", "2026-12-15 09:30"});
  EXPECT_NE(strHtml.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
  // No reference to anything outside the page (the SVG namespace is a name).
  for (const char* pszRef : {"src=", "href=", "url(", "@import", "<script", "<link"}) {
    EXPECT_EQ(strHtml.find(pszRef), std::string::npos) << pszRef;
  }
  EXPECT_NE(strHtml.find("postgresql://me:***@host/db"), std::string::npos);
  EXPECT_NE(strHtml.find("2026-12-15 09:30"), std::string::npos);
  EXPECT_NE(strHtml.find("name=\"viewport\""), std::string::npos);
}

TEST(HtmlReportTest, BarsFollowTheCountsAndNamesAreText) {
  const std::string strHtml = HtmlReport(Sample(), {"db", "now"});
  const std::regex bar("class=\"bar\"[^>]* width=\"([0-9.]+)%\"[^>]* data-count=\"([0-9]+)\"");
  std::vector<std::pair<double, std::string>> vecBars;
  for (std::sregex_iterator it(strHtml.begin(), strHtml.end(), bar), end; it != end; ++it) {
    vecBars.emplace_back(std::stod((*it)[1]), (*it)[2]);
  }
  ASSERT_EQ(vecBars.size(), 4u);
  EXPECT_EQ(vecBars[0], std::make_pair(72.0, std::string("100")));
  EXPECT_EQ(vecBars[1], std::make_pair(28.8, std::string("40")));
  EXPECT_EQ(vecBars[2], std::make_pair(7.2, std::string("10")));
  EXPECT_EQ(vecBars[3], std::make_pair(0.0, std::string("0")));
  EXPECT_NE(strHtml.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(strHtml.find("Grad\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(strHtml.find("Grad\xB0"), std::string::npos);
  // The chart label is cut, the table keeps the whole name.
  EXPECT_NE(strHtml.find("3. " + std::string(47, 'L') + "\xE2\x80\xA6</div>"), std::string::npos);
  EXPECT_NE(strHtml.find(">" + std::string(200, 'L') + "<"), std::string::npos);
}

}  // namespace
