// Test support: small strict parsers for the CSV and JSON that the report
// writes. A text that is not of the form fails the running test.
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

}  // namespace zelbrun_test
