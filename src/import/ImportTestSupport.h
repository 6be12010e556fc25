// Test support shared by the library's and the program's tests (header only,
// never part of the library): an IImportUi that records what an import asks
// of the user interface, and log entries in the filter's format.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "import/ImportState.h"

namespace zelbrun_test {

// An IImportUi that counts the wait cursor's begins and ends.
class CRecordingUi : public IImportUi {
 public:
  void BeginWaitCursor() override { ++m_nBegun; }
  void EndWaitCursor() override { ++m_nEnded; }
  int m_nBegun = 0;
  int m_nEnded = 0;
};

// One entry of a Sievra log: the head line (its date fields at their
// columns, then the marker) and the rule line.
inline std::string LogEntry(const std::string& strHead, const std::string& strRule) {
  return strHead + " --- New match from sievra\n   Rule valid: [[Spam-Rules][" + strRule + "]]\n";
}

}  // namespace zelbrun_test
