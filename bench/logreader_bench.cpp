// Throughput of the log line reader, alone and with the head-line and rule
// cuts of the scanner, on a synthetic filter log of about 100 MB written to a
// temporary file. Prints MB/s (10^6 bytes per second), by wall clock and by
// CPU time; the best of a few runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "import/LogReader.h"
#include "import/LogScanner.h"
#include "platform/CodePage.h"
#include "platform/LockedFile.h"

namespace {

constexpr std::size_t kTargetBytes = 100 * 1000 * 1000;
constexpr int kRuns = 5;

// Writes entries of a head line, a rule line and a few other lines.
std::size_t WriteLog(const std::string& strPath, const char* pszEnd) {
  std::ofstream out(strPath, std::ios::binary);
  std::size_t nBytes = 0;
  char szLine[256];
  const char* aFormats[] = {"    Rule valid: [[Spam words %u]] in subject 'cheap offers'%s",
                            "    Subject: Re: your order number %u is waiting for you%s",
                            "    Received: from mail%u.example.net by mx.example.org%s"};
  for (unsigned n = 0; nBytes < kTargetBytes; ++n) {
    int nLength =
        std::snprintf(szLine, sizeof szLine,
                      "%02u.Dec. 126 %02u:%02u:%02u --- New match from sender%u@example.com%s",
                      1 + n % 28, n / 3600 % 24, n / 60 % 60, n % 60, n, pszEnd);
    out.write(szLine, nLength);
    nBytes += static_cast<std::size_t>(nLength);
    for (const char* pszFormat : aFormats) {
      nLength = std::snprintf(szLine, sizeof szLine, pszFormat, n % 500, pszEnd);
      out.write(szLine, nLength);
      nBytes += static_cast<std::size_t>(nLength);
    }
  }
  return nBytes;
}

struct SSpeed {
  double dWall = 0;  // MB/s by the clock on the wall
  double dCpu = 0;   // MB/s by the process's CPU time (steadier on a busy machine)
};

template <typename Pass>
SSpeed BestSpeed(const std::string& strPath, std::size_t nBytes, Pass pass, long& nResult) {
  SSpeed best;
  for (int i = 0; i < kRuns; ++i) {
    CLockedFile file;
    if (!file.Open(strPath)) {
      std::fprintf(stderr, "cannot open %s\n", strPath.c_str());
      std::exit(1);
    }
    const std::clock_t tCpuStart = std::clock();
    const auto tStart = std::chrono::steady_clock::now();
    CLogReader reader(file);
    nResult = pass(reader);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - tStart;
    const double dCpuSeconds = static_cast<double>(std::clock() - tCpuStart) / CLOCKS_PER_SEC;
    const double dMegabytes = static_cast<double>(nBytes) / 1e6;
    best.dWall = std::max(best.dWall, dMegabytes / wall.count());
    if (dCpuSeconds > 0) best.dCpu = std::max(best.dCpu, dMegabytes / dCpuSeconds);
  }
  return best;
}

void Measure(const char* pszName, const char* pszEnd, const CCodePage& codePage) {
  char szPath[] = "/tmp/zelbrun_bench_XXXXXX";
  const int hFile = mkstemp(szPath);
  if (hFile < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  close(hFile);
  const std::size_t nBytes = WriteLog(szPath, pszEnd);

  long nLines = 0;
  const SSpeed reader = BestSpeed(
      szPath, nBytes,
      [](CLogReader& reader) {
        std::string strLine;
        long n = 0;
        while (reader.ReadLine(strLine)) ++n;
        return n;
      },
      nLines);

  long nRules = 0;
  const SSpeed scanner = BestSpeed(
      szPath, nBytes,
      [&codePage](CLogReader& reader) {
        std::string strLine;
        std::string strDateText;
        std::string strRule;
        long n = 0;
        while (reader.ReadLine(strLine)) {
          if (!BuildEntryDateText(strLine, codePage, strDateText)) continue;
          if (!reader.ReadLine(strLine)) break;
          if (CutRuleText(strLine, codePage, strRule)) ++n;
        }
        return n;
      },
      nRules);

  std::printf(
      "%-17s %5.1f MB, %ld lines, %ld rules | reader %5.0f MB/s (CPU %5.0f) | "
      "reader + cuts %5.0f MB/s (CPU %5.0f)\n",
      pszName, static_cast<double>(nBytes) / 1e6, nLines, nRules, reader.dWall, reader.dCpu,
      scanner.dWall, scanner.dCpu);
  std::remove(szPath);
}

}  // namespace

int main() {
  Measure("LF, UTF-8", "\n", CCodePage(CCodePage::Kind::Utf8));
  Measure("CR LF, UTF-8", "\r\n", CCodePage(CCodePage::Kind::Utf8));
  Measure("CR LF, Shift_JIS", "\r\n", CCodePage(CCodePage::Kind::ShiftJis));
  return 0;
}
