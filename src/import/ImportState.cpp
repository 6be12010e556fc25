#include "import/ImportState.h"

#include <algorithm>
#include <new>
#include <utility>

#include "import/LogEntries.h"
#include "import/SplitScan.h"
#include "platform/LocalClock.h"
#include "platform/LockedFile.h"
#include "platform/SettingsStore.h"
#include "settings/ZelbrunSettings.h"
#include "store/DatabaseName.h"

namespace {

constexpr const char* kUpdateFailureMessage =
    "Error while updating database, program will crash now.";

// Shows the wait cursor for as long as it lives.
class CWaitCursor {
 public:
  explicit CWaitCursor(IImportUi& ui) : m_ui(ui) { m_ui.BeginWaitCursor(); }
  ~CWaitCursor() { m_ui.EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  IImportUi& m_ui;
};

CSecondPartScan::EForm ScanForm(IHitCounter::EGrouping grouping) {
  switch (grouping) {
    case IHitCounter::EGrouping::ByDay:
      return CSecondPartScan::EForm::ByDay;
    case IHitCounter::EGrouping::ByRule:
      return CSecondPartScan::EForm::ByRule;
    case IHitCounter::EGrouping::None:
      break;
  }
  return CSecondPartScan::EForm::OneByOne;
}

CDateTimeValue LocalDateTimeNow() {
  const SLocalTime now = LocalNow();
  CDateTimeValue dtNow;
  dtNow.SetFromFields(now.year, now.month, now.day, now.hour, now.minute, now.second);
  return dtNow;
}

}  // namespace

CImportState::CImportState(IImportUi& ui, const CCodePage& codePage)
    : m_ui(ui), m_codePage(codePage) {}

CImportState::~CImportState() = default;

// Holds the profile's lock for one import: taken before the mark is read,
// let go after it is saved (or on any way out).
class CImportState::CProfileTurn {
 public:
  explicit CProfileTurn(CImportState& state) : m_state(state) {
    if (!m_state.m_pSettings) return;
    CSettingsStore& settings = *m_state.m_pSettings;
    std::string strError;
    // A lock that cannot be made beside the settings file means that the
    // mark could not be saved there either.
    if (!settings.LockProfile(strError)) {
      throw CSettingsFailure(m_state.MarkSaveMessage(strError) +
                             "\nNothing of this import was counted.");
    }
    m_bLocked = true;
    try {
      m_state.CompleteLeftMark();
      // Another run may have imported since this one read the mark.
      const std::string strReason = settings.CheckReadable();
      if (!strReason.empty()) {
        throw CSettingsFailure(m_state.SettingsReadMessage(strReason));
      }
      m_state.m_mark = ReadProcessingMark(settings);
    } catch (...) {
      settings.UnlockProfile();
      throw;
    }
  }
  ~CProfileTurn() {
    if (m_bLocked) m_state.m_pSettings->UnlockProfile();
  }
  CProfileTurn(const CProfileTurn&) = delete;
  CProfileTurn& operator=(const CProfileTurn&) = delete;

 private:
  CImportState& m_state;
  bool m_bLocked = false;
};

void CImportState::LoadSettings(CSettingsStore& settings, const CEnvironment& environment) {
  m_pSettings = &settings;
  m_db.SetCommitProfile(settings.GetFilePath());
  const std::string strReason = settings.CheckReadable();
  if (!strReason.empty()) m_strSettingsProblem = SettingsReadMessage(strReason);
  SZelbrunSettings values = ReadZelbrunSettings(settings, environment);
  m_strLogPath = std::move(values.strLogPath);
  m_strDatabasePath = std::move(values.strDatabasePath);
  m_mark = ReadProcessingMark(settings);
}

void CImportState::OpenDatabase() {
  const std::string strMessage = "Cannot open statistics database '" +
                                 MaskedDatabaseName(m_strDatabasePath) + "'.\nProgram will abort";
  try {
    m_db.Open(m_strDatabasePath);
  } catch (const CStoreFailure& e) {
    m_db.Close();
    throw CDatabaseFailure(strMessage, e.m_strReason);
  }
}

void CImportState::CompleteLeftMark() {
  if (!m_pSettings || !m_strSettingsProblem.empty()) return;
  // A run killed between its commit and its mark's rename left the new
  // settings file beside the old one: it belongs in place exactly when the
  // database holds that commit.
  try {
    m_pSettings->ResolveLeftPrepared(
        [this](std::uint64_t nNumber) { return m_db.IsCommitted(nNumber); });
  } catch (const CStoreFailure& e) {
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
}

void CImportState::CloseDatabase() noexcept {
  m_pHitbook.reset();
  m_db.Close();
}

SImportOutcome CImportState::ProcessLogfile(const std::string& strPath) {
  if (!m_strSettingsProblem.empty()) throw CSettingsFailure(m_strSettingsProblem);
  CWaitCursor waitCursor(m_ui);
  const CProfileTurn turn(*this);
  SImportOutcome outcome;
  CLockedFile file;
  outcome.bOpened = file.Open(strPath);
  outcome.strFilePath = file.GetFilePath();
  if (!outcome.bOpened) {
    // Missing, locked or a folder: nothing happens (the caller may say why).
    outcome.strOpenError = file.GetOpenError();
    return outcome;
  }
  try {
    outcome.nCountedHits = ImportFrom(file);
  } catch (...) {
    m_nFirstFutureLine = 0;
    throw;
  }
  outcome.nFirstFutureLine = m_nFirstFutureLine;
  return outcome;
}

long long CImportState::ImportFrom(ILogSource& source) {
  // A head line dated over a day past the clock is a garbled date, not the
  // future: it must not move the mark past every entry still to come.
  CDateTimeValue dtLatest = m_fnClock ? m_fnClock() : LocalDateTimeNow();
  dtLatest.AddSpan(1.0);

  // The hits of this import go into one transaction; when it ends by
  // anything but a commit, the hitbook's destructor rolls back.
  m_pHitbook = m_db.BeginImport(m_codePage);
  m_nHitsOfImport = 0;
  m_nFirstFutureLine = 0;
  CMarkFilter filter(m_mark);
  try {
    const std::uint64_t nSize = source.ParallelReadSize();
    if (m_split.nFromBytes > 0 && nSize >= m_split.nFromBytes) {
      CountInTwoParts(source, nSize, dtLatest, filter);
    } else {
      CLogEntries entries(source, m_codePage, dtLatest);
      CountPart(entries, filter);
    }
  } catch (const CFileException&) {
    CommitImport(filter);  // what was counted before the read error stays
    throw;
  } catch (const std::bad_alloc&) {
    CommitImport(filter);
    throw;
  } catch (...) {
    m_pHitbook.reset();
    throw;
  }
  const long long nHits = m_nHitsOfImport;
  CommitImport(filter);
  return nHits;
}

bool CImportState::CountPart(CLogEntries& entries, CMarkFilter& filter, bool bUntilFirstHit) {
  bool bLogEnded = false;
  try {
    bLogEnded = CountEntries(
        entries, filter,
        [this](std::string& strRule, const SLogEntry& entry) {
          UpdateRule(strRule, entry.strDateText, static_cast<std::int32_t>(entry.dtDate.GetDays()));
        },
        [this, bUntilFirstHit] { return bUntilFirstHit && m_nHitsOfImport > 0; });
  } catch (...) {
    NoteFirstFutureLine(entries.FirstFutureLine());
    throw;
  }
  NoteFirstFutureLine(entries.FirstFutureLine());
  return bLogEnded;
}

void CImportState::CountInTwoParts(ILogSource& source, std::uint64_t nSize,
                                   const CDateTimeValue& dtLatest, CMarkFilter& filter) {
  CLogPart firstPart(source, 0);  // ends where the second part begins
  CLogEntries first(firstPart, m_codePage, dtLatest);
  // The first hit begins the transaction; the engine tells there how the
  // second part's hits may come (IHitCounter::Grouping) and how many rows it
  // reads, before it reads them, so that the scan of the second part runs
  // meanwhile. Entries passed over before the mark take no part.
  std::unique_ptr<CSecondPartScan> pSecond;
  std::uint64_t nSplit = 0;
  m_pHitbook->NoteGrouping([&](IHitCounter::EGrouping grouping, std::uint64_t nRows) {
    try {
      const std::uint64_t nWanted = WantedSplit(m_split, first.Position(), nSize, nRows);
      nSplit = nWanted > 0 ? FindLogSplit(source, nWanted, nSize) : 0;
      if (nSplit == 0) return;
      pSecond = std::make_unique<CSecondPartScan>(source, nSplit, m_codePage, dtLatest,
                                                  ScanForm(grouping), m_split.nBlockSize,
                                                  m_split.nMostBlocks);
    } catch (const std::bad_alloc&) {
      nSplit = 0;  // no memory for a second part: one pass
      return;
    }
    firstPart.SetEnd(nSplit);
    first.EndAt(nSplit);
  });
  bool bLogEnded = false;
  try {
    bLogEnded = CountPart(first, filter, true);
  } catch (...) {
    if (m_pHitbook) m_pHitbook->NoteGrouping(nullptr);
    throw;
  }
  // UpdateRule drops the counter when the database fails.
  if (m_pHitbook) m_pHitbook->NoteGrouping(nullptr);
  // A log that ended (a line that begins with NUL ends it) is not read on.
  if (!bLogEnded) CountPart(first, filter);
  if (!pSecond) return;  // the first part was the whole log
  CSecondPartScan& second = *pSecond;
  // The log ended within the first part (a line that ends the data):
  // nothing after it counts.
  if (!first.AtDataEnd()) return;

  const CLogEntries::SStart firstEnd = first.Resume();
  // Lines of the second part's state count from the part's start.
  SPartState state{0, {firstEnd.dtEntryBefore, 0}, 0, false};
  if (second.FollowsOn(filter, state)) {
    std::string strRule;
    state = second.TakeBlocks([&](const CHitBlock& block) {
      if (block.m_pGroups) {
        CountGroups(*block.m_pGroups);
        filter = block.m_filterAtEnd;
      } else {
        block.Replay([&](std::string_view strHitRule, const std::string& strDateText,
                         const CDateTimeValue& dtDate) {
          strRule.assign(strHitRule);
          // As in one pass: the mark moves to the entry, then its hit counts.
          if (filter.Count(dtDate)) {
            UpdateRule(strRule, strDateText, static_cast<std::int32_t>(dtDate.GetDays()));
          }
        });
      }
      if (block.m_end.nFirstFutureLine > 0) {
        NoteFirstFutureLine(firstEnd.nLinesBefore + block.m_end.nFirstFutureLine);
      }
    });
    if (state.bLogEnded) return;
  }
  // The scan did not follow on, or ended before the log (a read error, no
  // memory): the rest is counted here, from where its last hits left off.
  CLogPart rest(source, nSplit + state.nPosition);
  CLogEntries entries(
      rest, m_codePage, dtLatest,
      {state.resume.dtEntryBefore, firstEnd.nLinesBefore + state.resume.nLinesBefore});
  CountPart(entries, filter);
}

std::uint64_t CImportState::WantedSplit(const SSplit& split, std::uint64_t nFirstHitEnd,
                                        std::uint64_t nSize, std::uint64_t nRows) {
  if (split.nFromBytes == 0 || nFirstHitEnd >= nSize || nSize - nFirstHitEnd < split.nFromBytes) {
    return 0;
  }
  const std::uint64_t nRest = nSize - nFirstHitEnd;
  const std::uint64_t nPercent = std::min(split.nPercent, 100U);
  std::uint64_t nFirst = nRest / 100 * nPercent + nRest % 100 * nPercent / 100;
  // Reading the rows keeps the import's thread busy while the other one
  // counts on.
  const std::uint64_t nRowsCost =
      std::min(nRows, UINT64_MAX / (split.nBytesPerRow + 1)) * split.nBytesPerRow;
  nFirst -= std::min(nFirst, nRowsCost / 2);
  return nFirstHitEnd + nFirst;
}

void CImportState::CountGroups(const CHitGroups& groups) {
  std::string strRule;
  try {
    groups.Replay([&](std::string_view strGroupRule, std::int64_t nHits,
                      const std::string& strDateText, std::int32_t nDay) {
      strRule.assign(strGroupRule);
      m_pHitbook->CountHits(strRule, nHits, strDateText, nDay);
      m_nHitsOfImport += nHits;
    });
  } catch (const CStoreFailure& e) {
    m_pHitbook.reset();
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  } catch (const std::bad_alloc&) {
    // Part of a block's groups is no part of the log up to an entry, so no
    // mark fits it: nothing of the import is committed.
    m_pHitbook.reset();
    m_nHitsOfImport = 0;
    throw;
  }
}

void CImportState::NoteFirstFutureLine(long long nLine) {
  if (m_nFirstFutureLine == 0) m_nFirstFutureLine = nLine;
}

void CImportState::UpdateRule(std::string& strRule, const std::string& strDateText,
                              std::int32_t nDay) {
  try {
    m_pHitbook->CountHit(strRule, strDateText, nDay);
  } catch (const CStoreFailure& e) {
    m_pHitbook.reset();
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  ++m_nHitsOfImport;
}

void CImportState::CommitImport(const CMarkFilter& filter) {
  std::unique_ptr<IHitCounter> pHitbook = std::move(m_pHitbook);
  const long long nHits = std::exchange(m_nHitsOfImport, 0);
  if (!pHitbook || nHits == 0) return;  // nothing counted: nothing to commit or save

  // The mark that the next run starts from: LastDate one second past the
  // last counted entry, read back from its text so that this run and the
  // next compare with the same value, and the entries of that entry's
  // second counted so far.
  const std::string strLastDate = MarkTextAfterOneSecond(filter.Mark());
  SProcessingMark saved;
  ParseMarkText(strLastDate, saved.dtLastDate);
  saved.nCountedInSecond = filter.CountedAtMark();
  const std::string strEntries = LastDateEntriesText(saved.nCountedInSecond, strLastDate);

  try {
    const std::uint64_t nCommit = pHitbook->PrepareCommit();
    if (nCommit == 0) return;  // exhausted memory inside the engine rolled the hits back
    if (m_pSettings) {
      std::string strError;
      if (!m_pSettings->PrepareProfileStrings(
              kSettingsSection,
              {{kLastDateEntry, strLastDate}, {kLastDateEntriesEntry, strEntries}}, nCommit,
              strError)) {
        pHitbook->RollBack();
        throw CSettingsFailure(MarkSaveMessage(strError) + "\nNothing of this import was counted.");
      }
      CommitStep(ECommitStep::MarkPrepared);
    }
  } catch (const CStoreFailure& e) {
    if (m_pSettings) m_pSettings->DiscardPrepared();
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  try {
    pHitbook->Commit();
  } catch (const CStoreFailure& e) {
    // A commit can fail after it took effect (a connection lost before the
    // server's answer). The prepared mark stays, undecided: the next run asks
    // the database and puts it in place exactly when the commit took effect.
    if (m_pSettings) m_pSettings->LeavePrepared();
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  CommitStep(ECommitStep::DatabaseCommitted);
  m_mark = saved;
  if (m_pSettings) {
    std::string strError;
    if (!m_pSettings->CommitPrepared(strError)) {
      // The hits are committed and the new settings file is ready beside the
      // old one; the next run puts it in place before it counts anything.
      throw CSettingsFailure(MarkSaveMessage(strError) +
                             "\nThe hits are counted; the next run saves the mark.");
    }
    CommitStep(ECommitStep::MarkInPlace);
  }
}

std::string CImportState::SettingsReadMessage(const std::string& strReason) const {
  return "Cannot read the settings file '" + m_pSettings->GetFilePath() + "': " + strReason +
         ".\nNothing was imported.";
}

std::string CImportState::MarkSaveMessage(const std::string& strError) const {
  return "Cannot save the processing mark in '" + m_pSettings->GetFilePath() + "': " + strError +
         ".";
}

void CImportState::CommitStep(ECommitStep step) {
  if (m_fnCommitStepHook) m_fnCommitStepHook(step);
}
