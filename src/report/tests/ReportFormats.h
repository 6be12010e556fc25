// Test support: small strict parsers for the CSV, JSON and Prometheus text
// that the report writes. A text that is not of the form fails the running test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zelbrun_test {

// ---- CSV (RFC 4180): records end in CR LF; a quoted field may hold
// anything, "" is a quote. Any other form is a failure.
std::vector<std::vector<std::string>> ParseCsv(const std::string& strText);

// ---- JSON (RFC 8259), strict: strings must be valid UTF-8.
struct SJson {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool b = false;
  double number = 0;
  std::string text;  // the number's own text for Number
  std::vector<SJson> items;
  std::vector<std::pair<std::string, SJson>> members;

  const SJson& operator[](const std::string& strName) const {
    for (const auto& [name, value] : members) {
      if (name == strName) return value;
    }
    static const SJson missing{Kind::Null, false, 0, "<missing>", {}, {}};
    ADD_FAILURE() << "JSON: no member " << strName;
    return missing;
  }
};

SJson ParseJson(const std::string& strText);

// ---- Prometheus text exposition format 0.0.4, strict: every line is
// "# HELP", "# TYPE" or a sample (no other comments, no blank lines), the
// text ends in LF; metric and label names as the format allows (label names
// not starting "__", none twice in a sample), label values in quotes with
// only \\, \" and \n as escapes and valid UTF-8, HELP with only \\ and \n;
// one HELP and one TYPE per family at most, both before its samples, a
// family's samples together under its own name (a sample without TYPE is
// an untyped family); values as Go's ParseFloat reads them, counters not
// below 0 or NaN; no series (name and label set) twice.
struct SPromSample {
  std::string name;
  std::vector<std::pair<std::string, std::string>> labels;  // values decoded
  std::string value;                                        // as written
  std::string timestamp;                                    // "" without one
};

struct SPromFamily {
  std::string name;
  std::string help;  // decoded
  std::string type;  // "untyped" without a TYPE line
  std::vector<SPromSample> samples;
};

std::vector<SPromFamily> ParsePrometheus(const std::string& strText);

// The family named strName, or a failure and an empty one.
const SPromFamily& PromFamily(const std::vector<SPromFamily>& vecFamilies,
                              const std::string& strName);

}  // namespace zelbrun_test
