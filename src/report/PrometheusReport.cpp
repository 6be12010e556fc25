#include "report/PrometheusReport.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/LocalClock.h"
#include "report/SafeText.h"

namespace {

struct SRuleSeries {
  std::string strLabel;  // escaped, valid UTF-8
  std::int64_t nHits = 0;
  std::optional<CDateTimeValue> lastHit;
};

std::string LabelValue(std::string_view strRule) {
  const std::string strValid = ValidUtf8(strRule);
  std::string strOut;
  strOut.reserve(strValid.size() + 8);
  for (const char ch : strValid) {
    switch (ch) {
      case '\\':
        strOut += "\\\\";
        break;
      case '"':
        strOut += "\\\"";
        break;
      case '\n':
        strOut += "\\n";
        break;
      default:
        strOut += ch;
    }
  }
  return strOut;
}

std::int64_t AddHits(std::int64_t nSum, const std::optional<std::int64_t>& count) {
  if (!count || *count <= 0) return nSum;
  std::int64_t nNew = 0;
  if (__builtin_add_overflow(nSum, *count, &nNew)) return std::numeric_limits<std::int64_t>::max();
  return nNew;
}

}  // namespace

std::optional<std::int64_t> LocalUnixTime(const CDateTimeValue& dt) {
  SDateTimeFields fields;
  if (!dt.IsValid() || !dt.GetFields(fields)) return std::nullopt;
  // The wall time read as if it were UTC, then moved by the zone's offset.
  // UtcOffsetAt gives the offsets (localtime_r reads the zone once; mktime
  // looks at it again on every call, far slower for 50,000 rules).
  const std::chrono::sys_days day{std::chrono::year(fields.year) /
                                  std::chrono::month(static_cast<unsigned>(fields.month)) /
                                  std::chrono::day(static_cast<unsigned>(fields.day))};
  const std::int64_t nWall = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 +
                             fields.hour * 3600 + fields.minute * 60 + fields.second;
  const auto Offset = [](std::int64_t nUnix) { return UtcOffsetAt(nUnix); };
  // The offsets a day before and after: a zone changes at most once between.
  const std::optional<std::int64_t> nBefore = Offset(nWall - 86400);
  const std::optional<std::int64_t> nAfter = Offset(nWall + 86400);
  if (!nBefore || !nAfter) return std::nullopt;
  for (const std::int64_t nOffset : {*nBefore, *nAfter}) {
    if (Offset(nWall - nOffset) == nOffset) return nWall - nOffset;  // the first, if twice
  }
  return nWall - *nBefore;  // skipped by the clock: the offset before the change
}

std::string PrometheusReport(const SReport& report) {
  std::vector<SRuleSeries> vecSeries;
  std::unordered_map<std::string, std::size_t> mapIndex;
  vecSeries.reserve(report.top.size());
  mapIndex.reserve(report.top.size());
  for (const SReportRow& row : report.top) {
    std::string strLabel = LabelValue(row.rule);
    const auto [it, bNew] = mapIndex.try_emplace(std::move(strLabel), vecSeries.size());
    if (bNew) vecSeries.push_back({it->first, 0, std::nullopt});
    SRuleSeries& series = vecSeries[it->second];
    series.nHits = AddHits(series.nHits, row.count);
    if (row.lastHit && (!series.lastHit || series.lastHit->IsEarlierThan(*row.lastHit))) {
      series.lastHit = row.lastHit;
    }
  }

  std::string strOut;
  strOut.reserve(vecSeries.size() * 160 + 600);
  strOut +=
      "# HELP zelbrun_rule_hits_total Hits of a filter rule, summed from the Count column of "
      "Hitbook.\n"
      "# TYPE zelbrun_rule_hits_total counter\n";
  for (const SRuleSeries& series : vecSeries) {
    strOut += "zelbrun_rule_hits_total{rule=\"";
    strOut += series.strLabel;
    strOut += "\"} ";
    strOut += std::to_string(series.nHits);
    strOut += '\n';
  }
  strOut +=
      "# HELP zelbrun_rule_last_hit_timestamp_seconds Last hit of a filter rule (MRU of "
      "Hitbook) as Unix time.\n"
      "# TYPE zelbrun_rule_last_hit_timestamp_seconds gauge\n";
  for (const SRuleSeries& series : vecSeries) {
    if (!series.lastHit) continue;
    const std::optional<std::int64_t> nTime = LocalUnixTime(*series.lastHit);
    if (!nTime) continue;
    strOut += "zelbrun_rule_last_hit_timestamp_seconds{rule=\"";
    strOut += series.strLabel;
    strOut += "\"} ";
    strOut += std::to_string(*nTime);
    strOut += '\n';
  }
  strOut +=
      "# HELP zelbrun_rules Filter rules in Hitbook.\n"
      "# TYPE zelbrun_rules gauge\n"
      "zelbrun_rules ";
  strOut += std::to_string(vecSeries.size());
  strOut += '\n';
  return strOut;
}
