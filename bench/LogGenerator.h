// Writes synthetic filter logs for the benchmarks: head lines with the day,
// month, year less 1900 and time at their byte columns, dates increasing,
// about half of the entries preceded by an unrelated line, and rule lines
// like "   Rule valid: [[Spam-Rules][Subject contains cheap]]".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

struct LogShape {
  long long entries = 1000000;
  int rules = 50;
  // 0: entries 1 to 3 seconds apart (a million span about 23 days);
  // otherwise spread evenly over this many days, a second or two of jitter.
  int days = 0;
};

// The rule text that entry i of a log of the given shape names.
inline std::string GeneratedRuleText(int nRule) {
  return "Subject contains cheap " + std::to_string(nRule);
}

// Writes the log to strPath; returns false when the file cannot be written.
inline bool WriteSyntheticLog(const std::string& strPath, const LogShape& shape) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  FILE* pFile = std::fopen(strPath.c_str(), "wb");
  if (!pFile) return false;
  std::uint64_t nRandom = 0x9E3779B97F4A7C15ull;
  auto next = [&nRandom] {
    nRandom ^= nRandom << 13;
    nRandom ^= nRandom >> 7;
    nRandom ^= nRandom << 17;
    return nRandom;
  };
  int nYear = 2005, nMonth = 0, nDay = 1;
  long long nSecondOfDay = 0;
  long long nSecond = 0;  // since the first day, with days set
  for (long long i = 0; i < shape.entries; ++i) {
    if (shape.days > 0) {
      const long long nNext = std::max(nSecond + 1, i * shape.days * 86400LL / shape.entries +
                                                        static_cast<long long>(next() % 3));
      nSecondOfDay += nNext - nSecond;
      nSecond = nNext;
    } else {
      nSecondOfDay += 1 + static_cast<long long>(next() % 3);
    }
    while (nSecondOfDay >= 86400) {
      nSecondOfDay -= 86400;
      if (++nDay > kMonthDays[nMonth]) {
        nDay = 1;
        if (++nMonth == 12) nMonth = 0, ++nYear;
      }
    }
    if (next() % 2 == 0) {
      std::fprintf(pFile, "POP3 session %lld from 192.0.2.%d\n", i, static_cast<int>(next() % 250));
    }
    std::fprintf(pFile, "%02d %s %4d %02lld:%02lld:%02lld --- New match for message %lld\n", nDay,
                 kMonths[nMonth], nYear - 1900, nSecondOfDay / 3600, nSecondOfDay / 60 % 60,
                 nSecondOfDay % 60, i);
    std::fprintf(pFile, "   Rule valid: [[Spam-Rules][%s]]\n",
                 GeneratedRuleText(static_cast<int>(next() % shape.rules)).c_str());
  }
  return std::fclose(pFile) == 0;
}
