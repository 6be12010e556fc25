/*
 * Reads the command line into SReportOptions and holds the help text. ParseReportOptions walks the
 * arguments once, splits off or fetches each option's value and checks it with the helpers above
 * it; the first bad argument ends the walk with a UsageError that carries the message. Rules
 * between options are checked after the walk, so the order in which they are given does not
 * matter. Nothing is printed here: the caller gets an action and acts on it.
 */
#include "report/ReportOptions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

namespace {

// HistoryQueryFor reaches back twice the days less one, so this limit means at most 72999 days
// before the day counted to.
constexpr std::int64_t kMaxQuietDays = 36500;

// The whole text must be the number: "7x", " 7" and "+7" fail, as does a number too large for 64
// bits. nValue may have been written even when the result is false, for example for a number below
// nMin, so use it only after true.
bool ParseWhole(std::string_view strText, std::int64_t nMin, std::int64_t& nValue) {
  if (strText.empty()) return false;
  const char* pEnd = strText.data() + strText.size();
  const auto [p, ec] = std::from_chars(strText.data(), pEnd, nValue);
  return ec == std::errc() && p == pEnd && nValue >= nMin;
}

bool AllDigits(std::string_view strText) {
  // Without the first test an empty text would pass, as nothing in it is found that is not a
  // digit.
  return !strText.empty() && strText.find_first_not_of("0123456789") == std::string_view::npos;
}

// --as-of: "2026-12-15", or a date as Zelbrun writes it ("15. Dec 2026",
// with or without its time: a mark text or an MRU). Day-first or
// month-first numbers ("01.12.2026") are ambiguous and refused.
bool ParseAsOf(std::string_view strText, CDateTimeValue& dt) {
  // The digits are checked before std::stoi sees them, so it cannot throw, and a sign such as in
  // "2026--1-05" does not get through.
  if (strText.size() == 10 && strText[4] == '-' && strText[7] == '-' &&
      AllDigits(strText.substr(0, 4)) && AllDigits(strText.substr(5, 2)) &&
      AllDigits(strText.substr(8, 2))) {
    const int nYear = std::stoi(std::string(strText.substr(0, 4)));
    const int nMonth = std::stoi(std::string(strText.substr(5, 2)));
    const int nDay = std::stoi(std::string(strText.substr(8, 2)));
    const std::chrono::year_month_day ymd{std::chrono::year(nYear),
                                          std::chrono::month(static_cast<unsigned>(nMonth)),
                                          std::chrono::day(static_cast<unsigned>(nDay))};
    // 2026-02-30 has the right form but is no day, so it is refused here and not tried as the
    // other form.
    return ymd.ok() && dt.SetFromFields(nYear, nMonth, nDay, 0, 0, 0);
  }
  // "15. Dec 2026" and what follows: one or two day digits, ". ", three
  // letters, a blank and four year digits.
  const std::size_t nDot = strText.find(". ");
  // A text without ". " gives npos, which is above 2 and refused too; that is how "01.12.2026"
  // ends here, its dots having no blank behind them.
  if (nDot == 0 || nDot > 2 || !AllDigits(strText.substr(0, nDot))) return false;
  const std::string_view strRest = strText.substr(nDot + 2);
  // The size is checked first because the tests after it read up to the eighth character: "Dec
  // 2026" just fits.
  if (strRest.size() < 8 || strRest[3] != ' ' || !AllDigits(strRest.substr(4, 4))) return false;
  for (const char ch : strRest.substr(0, 3)) {
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  }
  // Only the shape has been checked so far; whether the three letters name a month is for Parse to
  // decide, which gets the whole text with any time behind the year.
  return dt.Parse(strText);
}

// A date option's value as its day (below zero the fraction counts forward).
std::optional<CDateTimeValue> DayOption(std::string_view strText) {
  CDateTimeValue dt;
  if (!ParseAsOf(strText, dt)) return std::nullopt;
  // "15. Dec 2026 20:52:28" becomes the day at 00:00:00, the form SReportSettings expects. It also
  // lets --since and --until compare as days, whatever times they were given with.
  return CDateTimeValue(std::trunc(dt.GetDays()), dt.GetStatus());
}

SReportOptions UsageError(std::string strError) {
  SReportOptions options;
  options.action = SReportOptions::EAction::UsageError;
  options.strError = std::move(strError);
  return options;
}

}  // namespace

// An option given twice keeps its last value. --help and --version are only noted during the walk,
// so a bad argument before or after them still gives the usage error.
SReportOptions ParseReportOptions(const std::vector<std::string>& vecArgs) {
  SReportOptions options;
  bool bHelp = false;
  bool bVersion = false;
  for (std::size_t i = 0; i < vecArgs.size(); ++i) {
    std::string strName = vecArgs[i];
    std::optional<std::string> strInline;
    if (strName.starts_with("--")) {
      // Splits at the first "=", so "--output=a=b" names the file "a=b". Short options are not
      // split: "-o=x" is an unknown option.
      const std::size_t nEq = strName.find('=');
      if (nEq != std::string::npos) {
        strInline = strName.substr(nEq + 1);
        strName.resize(nEq);
      }
    }
    if (strName == "--help" || strName == "-h") {
      bHelp = true;
      continue;
    }
    if (strName == "--version") {
      bVersion = true;
      continue;
    }
    const bool bTakesValue = strName == "--top" || strName == "--stale" || strName == "--as-of" ||
                             strName == "--format" || strName == "--output" || strName == "-o" ||
                             strName == "--database" || strName == "--since" ||
                             strName == "--until" || strName == "--went-quiet";
    if (!bTakesValue) {
      // A lone "-" is no option name and is reported as an unexpected argument.
      if (strName.starts_with("-") && strName != "-") {
        return UsageError("unknown option " + strName);
      }
      return UsageError("unexpected argument " + vecArgs[i]);
    }
    std::string strValue;
    // A value after "=" counts even when empty; whether empty is allowed is checked per option
    // below.
    if (strInline) {
      strValue = *strInline;
    } else if (i + 1 < vecArgs.size()) {
      // Takes the next argument whatever it looks like, which "-o -" needs. So "--top --stale"
      // complains that "--stale" is not a whole number. Moving i on keeps the value from being
      // read as an argument of its own.
      strValue = vecArgs[++i];
    } else {
      return UsageError(strName + " needs a value");
    }

    if (strName == "--top") {
      std::int64_t n = 0;
      if (!ParseWhole(strValue, 1, n)) {
        return UsageError("--top needs a whole number from 1, not \"" + strValue + "\"");
      }
      options.nTop = static_cast<std::size_t>(n);
    } else if (strName == "--stale") {
      std::int64_t n = 0;
      // 0 is allowed here, unlike for --top: it lists the rules whose last hit lies on a day
      // before the one counted to.
      if (!ParseWhole(strValue, 0, n)) {
        return UsageError("--stale needs a number of days from 0, not \"" + strValue + "\"");
      }
      options.nStaleDays = n;
    } else if (strName == "--as-of" || strName == "--since" || strName == "--until") {
      const std::optional<CDateTimeValue> day = DayOption(strValue);
      if (!day) {
        return UsageError(strName +
                          " needs a date as YYYY-MM-DD (or as Zelbrun writes it, "
                          "15. Dec 2026), not \"" +
                          strValue + "\"");
      }
      (strName == "--as-of"   ? options.asOf
       : strName == "--since" ? options.since
                              : options.until) = day;
    } else if (strName == "--went-quiet") {
      std::int64_t n = 0;
      // Two spans of DAYS before the day counted to stay within the calendar.
      if (!ParseWhole(strValue, 1, n) || n > kMaxQuietDays) {
        return UsageError("--went-quiet needs a number of days from 1 to " +
                          std::to_string(kMaxQuietDays) + ", not \"" + strValue + "\"");
      }
      options.nQuietDays = n;
    } else if (strName == "--format") {
      if (strValue == "text") {
        options.format = EReportFormat::Text;
      } else if (strValue == "csv") {
        options.format = EReportFormat::Csv;
      } else if (strValue == "json") {
        options.format = EReportFormat::Json;
      } else if (strValue == "html") {
        options.format = EReportFormat::Html;
      } else if (strValue == "prometheus") {
        options.format = EReportFormat::Prometheus;
      } else {
        return UsageError("--format needs text, csv, json, html or prometheus, not \"" + strValue +
                          "\"");
      }
    } else if (strName == "--output" || strName == "-o") {
      if (strValue.empty()) return UsageError(strName + " needs a file name");
      if (strValue == "-") {
        // Undoes a file named earlier on the line, so "-o x -o -" ends at standard output.
        options.strOutput.reset();
      } else {
        options.strOutput = strValue;
      }
    } else {  // --database
      if (strValue.empty()) return UsageError("--database needs a path or URI");
      options.strDatabase = strValue;
    }
  }
  // Skipped for --help and --version, so that "--until 2026-12-15 --help" shows the help instead
  // of complaining.
  if (!bHelp && !bVersion) {
    if (options.format == EReportFormat::Prometheus &&
        (options.nTop || options.nStaleDays || options.since || options.nQuietDays)) {
      // A series that comes and goes with a cut would break the counters.
      return UsageError(std::string(options.nTop         ? "--top"
                                    : options.nStaleDays ? "--stale"
                                    : options.since      ? "--since"
                                                         : "--went-quiet") +
                        " does not apply to --format prometheus, which exports every rule");
    }
    // Must stay before the next check, which reads since without testing it. The same day for both
    // is fine and gives a period of one day.
    if (options.until && !options.since) return UsageError("--until needs --since");
    if (options.until && options.until->IsEarlierThan(*options.since)) {
      return UsageError("--until lies before --since");
    }
    // BuildReport matches the quiet sums to its rows by position, which the order by period of
    // --since would upset.
    if (options.nQuietDays && (options.nStaleDays || options.since)) {
      return UsageError(std::string("--went-quiet does not go with ") +
                        (options.nStaleDays ? "--stale" : "--since"));
    }
  }
  // Help wins when both are given.
  if (bHelp)
    options.action = SReportOptions::EAction::Help;
  else if (bVersion)
    options.action = SReportOptions::EAction::Version;
  return options;
}

// Kept in step with ParseReportOptions by hand: a new option, format or limit there needs its line
// here.
std::string ReportUsage() {
  // The raw string ends at the first closing bracket followed by a quotation mark, so the text
  // itself must not contain that pair.
  return R"(Usage: zelbrun-report [OPTION]...
Shows the counts of the filter rules in Zelbrun's statistics database:
the rules in the order of their hits, or the rules that have not matched
for a while.

  --top N               only the first N rules, and with --stale the N
                        oldest, in every format (the HTML chart shows at
                        most 20; its table every rule without --top)
  --stale DAYS          the rules whose last hit is more than DAYS days
                        before today, oldest first; rules whose last hit or
                        count cannot be read are listed apart (HTML: the
                        page's stale table, 90 days by default)
  --as-of DATE          count days up to DATE, not today: YYYY-MM-DD
                        (2026-12-15) or as Zelbrun writes dates
                        (15. Dec 2026)
  --since DATE          the rules in the order of their hits from DATE up
                        to --until (or --as-of, or today), from the per-day
                        history (the table HitbookDay, hitbook-day.sql)
  --until DATE          the last day that --since counts
  --went-quiet DAYS     the rules with hits in the DAYS days before the last
                        DAYS days and none since, most hits first (needs
                        the per-day history)
  --format FORMAT       text (default), csv, json, html or prometheus (the
                        counts for node_exporter's textfile collector:
                        every rule, no --top or --stale)
  -o, --output FILE     write to FILE instead of standard output
  --database PATH-OR-URI  the SQLite file or postgresql:// URI to read,
                        instead of DatabasePath from ~/.config/Zelbrun/zelbrun.conf
  -h, --help            show this help and exit
      --version         show the version and exit

With the per-day history, text, CSV and JSON add each rule's hits in the
last 7 days and in the 7 days before, and the HTML page a chart of the hits
per day. The database is opened for reading only. Exit status: 0 on success, 2 on a
wrong command line, 1 when the database, the settings or the output fail.
)";
}
