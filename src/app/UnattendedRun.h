// The pieces of a run that the dialog and the run without a display share:
// the exit codes, the texts of the errors that an import can leave by, and
// the unattended run without a window (settings load, database open, import
// of the configured log, mark save, database close) with its messages on a
// stream. No wx in here.
//
// Promises: RunWithoutDisplay returns an exit code; a database failure does
// not come back (the state's IImportUi ends the process). CConsoleImportUi
// writes "<app>: <message>" lines and ends the process with exit code 255.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "import/ImportState.h"

class CEnvironment;
class CSettingsStore;

inline constexpr std::string_view kVendorKey = "Zelbrun";

inline constexpr int kExitInteractiveEnd = 0;
inline constexpr int kExitReadError = 1;     // without a display only
inline constexpr int kExitNeedsDisplay = 2;  // no display and no "/start"
inline constexpr int kExitUnattendedDone = 124;
inline constexpr int kExitDatabaseFailure = 255;

inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory.";

// "An unknown error occurred while accessing <path>." for a read error.
std::string ReadErrorMessage(std::string_view strFullPath);

// The user interface of the run without a display: no wait cursor; a
// database failure is written to the stream and ends the process with 255.
class CConsoleImportUi : public IImportUi {
 public:
  CConsoleImportUi(std::string strAppName, std::ostream& err);
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  [[noreturn]] void AbortOnDatabaseFailure(const std::string& strMessage) override;

 private:
  std::string m_strAppName;
  std::ostream& m_err;
};

// The unattended run without a window and without its two pauses. Returns
// kExitUnattendedDone, or kExitReadError when the import ended by a read
// error or by exhausted memory (the message goes to err, prefixed with
// strAppName; the mark is saved and the database closed all the same).
int RunWithoutDisplay(CImportState& state, CSettingsStore& settings,
                      const CEnvironment& environment, std::string_view strAppName,
                      std::ostream& err);
