// Prints nanoseconds per CDateTimeValue::Parse for typical texts and per
// Format of the mark pattern. A plain program: no figure is checked here.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "datetime/DateLocale.h"
#include "datetime/DateTimeValue.h"

namespace {

// Keeps the compiler from dropping work whose result is otherwise unused.
template <typename T>
void Keep(const T& value) {
  // The asm emits no instruction. It names value as an input and declares memory clobbered, so the
  // compiler must have the value computed at this point.
  asm volatile("" : : "r,m"(value) : "memory");
}

// Needs nCalls above 0, because the elapsed time is divided by it. With 2,000,000 calls, 200,000
// untimed ones come first. The figure includes the loop itself and whatever Keep costs inside
// call.
template <typename F>
double NanosecondsPerCall(long nCalls, F&& call) {
  for (long i = 0; i < nCalls / 10; ++i) call();  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < nCalls; ++i) call();
  const auto stop = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count() / nCalls;
}

}  // namespace

int main() {
  constexpr long kCalls = 2'000'000;
  const std::string_view texts[] = {
      "27. Sep 2005 20:52:28 ", "05. Oct 2005  14:07:09", "01 Jan 1900  00:00:00",
      "2005-09-27 20:52:28",    "Dec 30, 1991",           "00.  1900 ",
      "Invalid DateTime",
  };
  const CDateLocale& user = CDateLocale::User();
  const CDateLocale german("de_DE.UTF-8");
  std::printf("%-28s %12s %12s\n", "Parse", "user ns", "de_DE ns");
  for (const std::string_view text : texts) {
    CDateTimeValue value;
    const double dUser = NanosecondsPerCall(kCalls, [&] {
      Keep(text);
      value.Parse(text, user);
      Keep(value.GetDays());
    });
    const double dGerman = NanosecondsPerCall(kCalls, [&] {
      Keep(text);
      value.Parse(text, german);
      Keep(value.GetDays());
    });
    // The longest text here has 22 characters, so 25 bytes are needed with the quotes and the
    // terminator; snprintf would cut a longer one. The precision argument is needed because a
    // string_view need not end in a null.
    char szQuoted[40];
    std::snprintf(szQuoted, sizeof szQuoted, "\"%.*s\"", static_cast<int>(text.size()),
                  text.data());
    std::printf("%-28s %12.1f %12.1f\n", szQuoted, dUser, dGerman);
  }
  {
    CDateTimeValue value;
    const std::string_view text = "27. Sep 2005 20:52:28 ";
    // Same text as the first row of the table, so the two figures show what leaving out the locale
    // argument costs.
    const double d = NanosecondsPerCall(kCalls, [&] {
      Keep(text);
      value.Parse(text);
      Keep(value.GetDays());
    });
    std::printf("%-28s %12.1f  (Parse without a locale argument)\n", "\"27. Sep 2005 20:52:28 \"",
                d);
  }

  CDateTimeValue mark;
  mark.Parse("27. Sep 2005 20:52:28 ");
  // Runs a quarter of the calls: 500,000 timed after 50,000 for warming up.
  const double dFormat = NanosecondsPerCall(kCalls / 4, [&] {
    Keep(mark.GetDays());
    const std::string strText = mark.Format("%d. %b %Y  %H:%M:%S");
    Keep(strText.data());
  });
  // The pattern is passed as an argument to %-28s, so its percent signs are printed as they stand.
  std::printf("%-28s %12.1f\n", "Format \"%d. %b %Y  %H:%M:%S\"", dFormat);

  // What an import of a million entries spends in Parse.
  const auto start = std::chrono::steady_clock::now();
  CDateTimeValue value;
  // No warm-up here. With a million calls the total in milliseconds equals the nanoseconds per
  // call: 85 ns each would print 85.0 ms.
  for (long i = 0; i < 1'000'000; ++i) {
    value.Parse("27. Sep 2005 20:52:28 ");
    Keep(value.GetDays());
  }
  const auto stop = std::chrono::steady_clock::now();
  std::printf("1,000,000 Parse calls: %.1f ms\n",
              std::chrono::duration<double, std::milli>(stop - start).count());
  return 0;
}
