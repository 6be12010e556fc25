// ReportRun: one run of zelbrun-report, from its arguments to its exit code;
// main only hands in the process's surroundings.
//
// Promises:
// - Exit codes: 0 after the report was written (or --help, --version); 2 for
//   a wrong command line; 1 when the settings file cannot be read, the
//   database cannot be read, or the output cannot be written. Every failure
//   writes one line to err, "zelbrun-report: ...", and nothing to out; a
//   database URI appears only masked (MaskedDatabaseName).
// - The database is DatabasePath from the settings file of zelbrun
//   ($XDG_CONFIG_HOME/Zelbrun/zelbrun.conf, same defaults as the importer),
//   unless --database names one; then the settings are not read at all.
// - The database is read once, before anything is written, so a failed read
//   leaves --output FILE untouched; the file is written only when the whole
//   report is ready, through a temporary file renamed into place
//   (WriteOutputFile), so a kill or a full disk leaves the old file whole.
// - Days count to --as-of or else to the day of now. Text output is cut to
//   nTerminalColumns only when it goes to stdout and that is a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Console.h"

class CEnvironment;

inline constexpr int kReportExitOk = 0;
inline constexpr int kReportExitFailure = 1;
inline constexpr int kReportExitUsage = 2;

struct SReportSurroundings {
  const CEnvironment& environment;
  SLocalTime now;
  std::optional<std::size_t> nTerminalColumns;  // stdout is a terminal this wide
  std::ostream& out;
  std::ostream& err;
};

int RunReport(const std::vector<std::string>& vecArgs, const SReportSurroundings& surroundings);
