// CImportState: what the main dialog and the run without a display hold for
// their whole life (the two paths, the processing mark and the statistics
// database) and the operations on it: settings load, database open, imports,
// mark save and database close. No user interface in here: what an import
// needs of one comes through IImportUi, and every failure travels up as an
// exception for the shell to show.
//
// Promises:
// - One import of a settings profile at a time: ProcessLogfile holds the
//   profile's lock from reading the mark to saving it, and reads the mark
//   afresh under it, so every mark it writes follows from the mark stored at
//   that moment and overlapping runs never count an entry twice.
// - ProcessLogfile counts every entry of the log that no earlier import
//   counted (see ProcessingMark.h: exact to the entry, also within the last
//   counted second), in one transaction. An entry whose date cannot be read
//   takes the date of the entry before it (the first entry of a log: 1 Jan
//   1900 00:00:00, the default mark), so it is counted exactly when that one
//   is, and the mark only ever holds readable dates. A date more than one
//   day after the import's clock counts as unreadable (SImportOutcome names
//   the first such line), so one garbled year cannot move the mark ahead.
// - An import's hits are committed only together with its mark: the new
//   settings file is written and synced first, then the transaction commits,
//   then the file is renamed into place. When the settings cannot take the
//   mark, nothing is committed (CSettingsFailure). A run killed between the
//   commit and the rename, or whose commit failed without telling whether it
//   took effect (a lost connection), is completed by the next OpenDatabase,
//   so the mark is never ahead of the table nor behind it.
// - After an import that counted something, the mark in memory is the one
//   saved: LastDate one second past the last counted entry, and beside it
//   how many entries of that second were counted. An import that counts
//   nothing writes nothing, and the end of a run writes nothing either: a
//   step of the mark there could pass over entries still to come.
// - A log from a file that two threads can read at once, whose rest after
//   the import's first hit holds 8 MiB or more, is counted from there in
//   two parts at once (SplitScan.h), with exactly the hits, mark and outcome
//   of one pass. Where the engine allows it (IHitCounter::Grouping), the
//   second part's hits reach it by rule.
// - A read error commits what was counted before it and then throws
//   CFileException; exhausted memory does the same with std::bad_alloc,
//   except while a block of grouped hits is counted: no mark fits a part of
//   such a block, so then nothing of the import is committed.
// - A database failure throws CDatabaseFailure with the exact message for
//   the user; what the failing import counted is rolled back.
// - CloseDatabase never fails and does nothing when nothing was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "datetime/DateTimeValue.h"
#include "import/ImportFailure.h"
#include "import/ProcessingMark.h"
#include "platform/CodePage.h"
#include "store/StatisticsDatabase.h"

class CEnvironment;
class CHitGroups;
class CLogEntries;
class ILogSource;
class CSettingsStore;

// What an import needs of the user interface.
class IImportUi {
 public:
  virtual ~IImportUi() = default;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
};

// What became of the log file of one import.
struct SImportOutcome {
  bool bOpened = false;
  std::string strFilePath;   // full path of the log
  std::string strOpenError;  // why it could not be opened
  long long nCountedHits = 0;
  long long nFirstFutureLine = 0;  // first head line dated over a day ahead (1-based); 0: none
};

class CImportState {
 public:
  // How a large log is counted in two parts at once (SplitScan.h). The
  // split is made at the import's first hit, in what is left of the log
  // from there (the rest).
  struct SSplit {
    // From which size of the rest on (0: never).
    std::uint64_t nFromBytes = 8 * 1024 * 1024;
    // Where the second part begins, in percent of the rest, for a table
    // whose rows the engine does not read before it counts.
    unsigned nPercent = 50;
    // The blocks that hand the second part's hits over: their size, and how
    // many there may be (the memory that holds hits not yet counted).
    std::size_t nBlockSize = 2 * 1024 * 1024;
    std::size_t nMostBlocks = 16;
    // What the import's thread spends on each row that the engine reads
    // before it counts (IHitCounter::NoteGrouping), in bytes of log that it
    // could have counted meanwhile: the first part is shorter by half as
    // many bytes, so that both threads end at about the same time.
    std::uint64_t nBytesPerRow = 350;
  };

  // Where the second part of a log of nSize bytes is to begin, about (the
  // next place that FindLogSplit finds), when the import's first hit ended
  // at nFirstHitEnd and the engine reads nRows rows before it counts; 0:
  // the rest is counted in one pass.
  static std::uint64_t WantedSplit(const SSplit& split, std::uint64_t nFirstHitEnd,
                                   std::uint64_t nSize, std::uint64_t nRows);

  // Points of an import's commit, for tests that kill the process there.
  enum class ECommitStep { MarkPrepared, DatabaseCommitted, MarkInPlace };

  CImportState(IImportUi& ui, const CCodePage& codePage);
  ~CImportState();
  CImportState(const CImportState&) = delete;
  CImportState& operator=(const CImportState&) = delete;

  // Fills the two paths and the mark from the settings (or their defaults).
  // The settings store is kept for the mark writes that follow. A settings
  // file that exists but cannot be read gives the defaults here and makes
  // every import fail (see SettingsProblem).
  void LoadSettings(CSettingsStore& settings, const CEnvironment& environment);
  // The message for a settings file that exists but cannot be read; empty
  // when it can be read or does not exist.
  const std::string& SettingsProblem() const { return m_strSettingsProblem; }

  // Opens m_db on m_strDatabasePath and completes an import that a killed
  // run committed without its mark. Throws CDatabaseFailure.
  void OpenDatabase();
  void CloseDatabase() noexcept;

  // Imports one log file. Throws CDatabaseFailure, CSettingsFailure,
  // CFileException and std::bad_alloc.
  SImportOutcome ProcessLogfile(const std::string& strPath);
  // ProcessLogfile of the log that the settings name (SievraLogPath).
  SImportOutcome ImportConfiguredLog() { return ProcessLogfile(m_strLogPath); }
  // The import after the open: reads the log from source. Tests and the
  // fuzzer hand in sources in memory.
  long long ImportFrom(ILogSource& source);

  const std::string& GetDatabasePath() const { return m_strDatabasePath; }
  const std::string& GetLogPath() const { return m_strLogPath; }
  // LastDate as the last import saved it (or as loaded), and how many
  // entries of the second before it were counted.
  const CDateTimeValue& GetMark() const { return m_mark.dtLastDate; }
  long long GetCountedInMarkSecond() const { return m_mark.nCountedInSecond; }
  // The first head line dated over a day ahead in the last import; 0: none.
  long long GetFirstFutureLine() const { return m_nFirstFutureLine; }
  // For tests and tools that run without settings.
  void SetDatabasePath(std::string strPath) { m_strDatabasePath = std::move(strPath); }
  void SetMark(const CDateTimeValue& dtMark) { m_mark = SProcessingMark{dtMark, 0}; }
  void SetCommitStepHook(std::function<void(ECommitStep)> fnHook) {
    m_fnCommitStepHook = std::move(fnHook);
  }
  // The clock that tells a date from the future (default: local time now).
  void SetClock(std::function<CDateTimeValue()> fnClock) { m_fnClock = std::move(fnClock); }
  // How logs from a source that can be read on two threads are split. For
  // tests and benchmarks.
  void SetSplit(const SSplit& split) { m_split = split; }

 private:
  class CProfileTurn;
  // Counts one hit; nDay: the whole days of the entry's date that counts.
  void UpdateRule(std::string& strRule, const std::string& strDateText, std::int32_t nDay);
  // Counts the entries of a log or of a part of it; with bUntilFirstHit
  // only up to the import's first hit. True when the log ended.
  bool CountPart(CLogEntries& entries, CMarkFilter& filter, bool bUntilFirstHit = false);
  // Counts the hits of a block of groups (SplitScan.h).
  void CountGroups(const CHitGroups& groups);
  // Counts a log of nSize bytes up to its first hit, and then, where the
  // rest is large, in two parts: the part from a split on on a thread of
  // its own while this one counts the part before.
  void CountInTwoParts(ILogSource& source, std::uint64_t nSize, const CDateTimeValue& dtLatest,
                       CMarkFilter& filter);
  void NoteFirstFutureLine(long long nLine);
  // "Cannot read the settings file '<file>': <reason>.\nNothing was imported."
  std::string SettingsReadMessage(const std::string& strReason) const;
  // Puts a mark in place that a killed run left prepared, if its commit took
  // effect (under the profile lock).
  void CompleteLeftMark();
  void CommitImport(const CMarkFilter& filter);
  void CommitStep(ECommitStep step);
  // "Cannot save the processing mark in '<settings file>': <error>."
  std::string MarkSaveMessage(const std::string& strError) const;

  std::string m_strDatabasePath;
  std::string m_strLogPath;
  SProcessingMark m_mark;  // the processing mark as stored
  CStatisticsDatabase m_db;

  IImportUi& m_ui;
  CCodePage m_codePage;
  CSettingsStore* m_pSettings = nullptr;
  std::string m_strSettingsProblem;
  std::unique_ptr<IHitCounter> m_pHitbook;  // the running import's hits
  long long m_nHitsOfImport = 0;
  long long m_nFirstFutureLine = 0;
  std::function<void(ECommitStep)> m_fnCommitStepHook;
  std::function<CDateTimeValue()> m_fnClock;
  SSplit m_split;
};
