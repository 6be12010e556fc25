// zelbrun-report: shows the counts of Zelbrun's statistics database as text,
// CSV, JSON or a web page. Reads only.
#include <iostream>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Environment.h"
#include "report/ReportRun.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  constexpr int kStdout = 1;
  // The report is UTF-8: a Windows console gets characters, files and pipes
  // the bytes. (Messages on standard error keep the paths' own code page.)
  if (std::streambuf* pBuffer = Utf8OutputBuffer(kStdout)) std::cout.rdbuf(pBuffer);
  std::vector<std::string> vecArgs;
  for (int i = 1; i < argc; ++i) vecArgs.emplace_back(argv[i]);
  const CEnvironment environment = CEnvironment::FromProcess();
  std::optional<std::size_t> nColumns;
  if (const std::optional<int> n = TerminalColumns(kStdout)) {
    nColumns = static_cast<std::size_t>(*n);
  }
  const SReportSurroundings surroundings{environment, LocalNow(), nColumns, std::cout, std::cerr};
  return RunReport(vecArgs, surroundings);
}
