// The pieces of a run that the dialog and the run without a display share:
// the exit codes, the texts of the errors that an import can leave by, and
// the unattended run without a window (settings load, database open, import
// of the configured log, mark save, database close) with its messages on a
// stream. No wx in here.
//
// Promises: RunWithoutDisplay returns an exit code and writes every message
// to the stream as "<app>: <line>" lines: the exact message of the failure,
// then the reason that the engine or the system gave, on a line of its own.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "import/ImportState.h"

class CEnvironment;
class CSettingsStore;

inline constexpr int kExitInteractiveEnd = 0;
inline constexpr int kExitReadError = 1;        // without a display only
inline constexpr int kExitNeedsDisplay = 2;     // no display and no "/start"
inline constexpr int kExitSettingsFailure = 3;  // settings unreadable or mark not savable
inline constexpr int kExitUnattendedDone = 124;
#if defined(_WIN32)
inline constexpr int kExitDatabaseFailure = -1;  // 0xFFFFFFFF; 255 where only 8 bits pass
#else
inline constexpr int kExitDatabaseFailure = 255;  // -1 as POSIX passes it on
#endif

// The line for an import that met a head line dated more than a day after
// its clock (outcome.nFirstFutureLine).
std::string FutureDateMessage(const SImportOutcome& outcome);

// The user interface of the run without a display: no wait cursor.
class CConsoleImportUi : public IImportUi {
 public:
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

// The unattended run without a window and without its two pauses. Returns
// - kExitUnattendedDone, also when the log cannot be opened (one line names
//   the log and the reason);
// - kExitReadError when the import ended by a read error or by exhausted
//   memory (what was counted before it is committed with its mark);
// - kExitSettingsFailure when the settings file cannot be read or locked
//   (nothing is imported), cannot take the import's mark (nothing counted),
//   or its final rename failed after the commit (the hits are counted and
//   the next run puts the prepared mark in place);
// - kExitDatabaseFailure when the database cannot be opened or updated
//   (nothing counted, the mark not saved).
int RunWithoutDisplay(CImportState& state, CSettingsStore& settings,
                      const CEnvironment& environment, std::string_view strAppName,
                      std::ostream& err);

// RunWithoutDisplay for this process: its environment, its settings
// profile strAppName, the code page of its locale, messages on std::cerr.
int RunProcessWithoutDisplay(const std::string& strAppName);
