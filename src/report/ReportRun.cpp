/*
 * Carries one run from arguments to exit code in a fixed sequence: parse, settle the database
 * name, fill in SReportSettings, read counts and history, build the SReport, render it to one
 * string, write that string. SReportSettings is where defaults are put in, so the reading and
 * building steps see settled values and not the raw options. Failures leave through Fail, whose
 * result is returned as the exit code.
 */
#include "report/ReportRun.h"

#include <cstdio>

#include "platform/Environment.h"
#include "platform/OutputFile.h"
#include "platform/SettingsStore.h"
#include "platform/SystemText.h"
#include "report/CsvReport.h"
#include "report/HtmlReport.h"
#include "report/JsonReport.h"
#include "report/PrometheusReport.h"
#include "report/ReportModel.h"
#include "report/ReportOptions.h"
#include "report/TextReport.h"
#include "settings/ZelbrunSettings.h"
#include "store/DatabaseName.h"
#include "store/RuleCounts.h"
#include "store/RuleHistory.h"
#include "store/StatisticsDatabase.h"

#ifndef ZELBRUN_VERSION
// Used when the build does not define the version, so --version still has something to print.
#define ZELBRUN_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "zelbrun-report";
// The page always has its table of stale rules; this many days when the
// command line does not say.
constexpr std::int64_t kHtmlStaleDays = 90;

// Hands back the exit code it was given, so a caller can report and leave in one return statement.
// The message is written as it stands, which is why an engine's reason passes through OneLine
// first.
int Fail(std::ostream& err, const std::string& strMessage, int nExitCode) {
  err << kProgram << ": " << strMessage << '\n';
  err.flush();
  return nExitCode;
}

// A line of its own: no line break of an engine's reason splits the message.
std::string OneLine(std::string strText) {
  // A break inside the text becomes a blank and one at its end goes away: "a\nb\r\n" turns into "a
  // b" plus two blanks, which the loop below then removes.
  for (char& c : strText) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!strText.empty() && strText.back() == ' ') strText.pop_back();
  return strText;
}

// Padded with zeros, as in "2026-12-05 09:07". That takes 16 characters and the closing zero;
// snprintf would cut a longer text rather than overrun the buffer.
std::string TimeText(const SLocalTime& now) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute);
  return buffer;
}

}  // namespace

// The order of the checks decides which failure is reported: command line, settings file, period,
// database, output. A --since after the day counted to therefore exits with 2 before the database
// is opened.
int RunReport(const std::vector<std::string>& vecArgs, const SReportSurroundings& surroundings) {
  std::ostream& err = surroundings.err;
  const SReportOptions options = ParseReportOptions(vecArgs);
  switch (options.action) {
    case SReportOptions::EAction::UsageError:
      return Fail(err, options.strError + " (see " + kProgram + " --help)", kReportExitUsage);
    case SReportOptions::EAction::Help:
      surroundings.out << ReportUsage();
      surroundings.out.flush();
      return kReportExitOk;
    case SReportOptions::EAction::Version:
      surroundings.out << kProgram << " (Zelbrun) " << ZELBRUN_VERSION << '\n';
      surroundings.out.flush();
      return kReportExitOk;
    case SReportOptions::EAction::Report:
      break;
  }

  std::string strDatabase;
  if (options.strDatabase) {
    strDatabase = *options.strDatabase;
  } else {
    const CSettingsStore settings(SettingsLocation(surroundings.environment, kImporterProfile));
    const std::string strReason = settings.CheckReadable();
    if (!strReason.empty()) {
      return Fail(err, "cannot read the settings file " + settings.GetFilePath() + ": " + strReason,
                  kReportExitFailure);
    }
    strDatabase = ReadZelbrunSettings(settings, surroundings.environment).strDatabasePath;
  }

  SReportSettings reportSettings;
  if (options.asOf) {
    reportSettings.asOf = *options.asOf;
  } else {
    const SLocalTime& now = surroundings.now;
    reportSettings.asOf.SetFromFields(now.year, now.month, now.day, 0, 0, 0);
  }
  reportSettings.nTop = options.nTop;
  reportSettings.nStaleDays = options.nStaleDays;
  reportSettings.since = options.since;
  // Needs asOf, so it comes after it. until is set whenever since is, which the dereference in the
  // check below relies on.
  reportSettings.until =
      options.since ? options.until.value_or(reportSettings.asOf) : std::optional<CDateTimeValue>();
  reportSettings.nQuietDays = options.nQuietDays;
  reportSettings.bChart = options.format == EReportFormat::Html;
  // The parser has already compared --since with a given --until, so this catches the end filled
  // in above: --since 2026-12-16 with 2026-12-15 as the day counted to. Equal days pass.
  if (reportSettings.since && reportSettings.until->IsEarlierThan(*reportSettings.since)) {
    return Fail(err,
                "--since " + IsoDay(*reportSettings.since) + " lies after " +
                    IsoDay(*reportSettings.until) + " (see " + kProgram + " --help)",
                kReportExitUsage);
  }
  // Only the history asks for it; the Prometheus file has no use for it.
  const bool bWantsHistory = options.format != EReportFormat::Prometheus;
  // Wanting the history is no reason to fail: without its table the report goes without it.
  // --since and --went-quiet cannot be answered without it. The parser refuses both with
  // prometheus, so needing the history implies wanting it.
  const bool bNeedsHistory = options.since || options.nQuietDays;
  // Limited to the page because a stale limit makes text, CSV and JSON list the stale rules in
  // place of the rules by hits. A --stale from the command line is kept.
  if (options.format == EReportFormat::Html && !reportSettings.nStaleDays) {
    reportSettings.nStaleDays = kHtmlStaleDays;
  }

  std::vector<SRuleCount> vecRows;
  std::optional<SRuleHistory> history;
  SReport report;
  try {
    vecRows = ReadRuleCounts(strDatabase);
    if (bWantsHistory) history = ReadRuleHistory(strDatabase, HistoryQueryFor(reportSettings));
    if (bNeedsHistory && !history) return Fail(err, kNoHistoryReason, kReportExitFailure);
    report = BuildReport(std::move(vecRows), reportSettings, history ? &*history : nullptr);
    // A second read, because which rules need daily values is known only once BuildReport has
    // picked its rows.
    const SHistoryQuery daily = DailyRulesFor(report);
    if (!daily.dailyRules.empty()) {
      const std::optional<SRuleHistory> lines = ReadRuleHistory(strDatabase, daily);
      if (lines) SetDailyLines(report, *lines);
    }
    // Rows were matched by their stored bytes; only their shown text changes.
    for (std::vector<SReportRow>* pRows : {&report.top, &report.stale, &report.apart, &report.quiet}) {
      // This has to follow SetDailyLines: a rule text converted earlier might no longer equal its
      // stored bytes.
      for (SReportRow& row : *pRows) SystemTextToUtf8(row.rule);
    }
  } catch (const CStoreFailure& e) {
    return Fail(err,
                "cannot read the statistics database '" + MaskedDatabaseName(strDatabase) +
                    "': " + OneLine(e.m_strReason),
                kReportExitFailure);
  }

  std::string strText;
  switch (options.format) {
    case EReportFormat::Text:
      strText =
          TextReport(report, options.strOutput ? std::nullopt : surroundings.nTerminalColumns);
      break;
    case EReportFormat::Csv:
      strText = CsvReport(report);
      break;
    case EReportFormat::Json:
      strText = JsonReport(report);
      break;
    case EReportFormat::Html:
      strText = HtmlReport(report, {MaskedDatabaseName(strDatabase), TimeText(surroundings.now)});
      break;
    case EReportFormat::Prometheus:
      strText = PrometheusReport(report);
      break;
  }

  if (options.strOutput) {
    std::string strError;
    if (!WriteOutputFile(*options.strOutput, strText, strError)) {
      return Fail(err, "cannot write " + *options.strOutput + ": " + strError, kReportExitFailure);
    }
    return kReportExitOk;
  }
  surroundings.out.write(strText.data(), static_cast<std::streamsize>(strText.size()));
  // Flushed before the stream is tested, as buffered bytes may fail only on their way out, for
  // example on a full disk.
  surroundings.out.flush();
  if (!surroundings.out)
    return Fail(err, "cannot write the report to standard output", kReportExitFailure);
  return kReportExitOk;
}
