#include "import/ImportState.h"

#include <new>
#include <utility>

#include "import/ImportSettings.h"
#include "import/LogReader.h"
#include "import/LogScanner.h"
#include "platform/LocalClock.h"
#include "platform/LockedFile.h"
#include "platform/SettingsStore.h"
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

// The date that an entry with an unreadable date takes when no entry comes
// before it: the mark of a run that has none, 1 Jan 1900 00:00:00.
DateTimeValue DefaultMark() {
  DateTimeValue dtMark;
  dtMark.Parse(std::string(kDefaultLastDate));
  return dtMark;
}

DateTimeValue LocalDateTimeNow() {
  const SLocalTime now = LocalNow();
  DateTimeValue dtNow;
  dtNow.SetFromFields(now.year, now.month, now.day, now.hour, now.minute, now.second);
  return dtNow;
}

}  // namespace

CDatabaseFailure::CDatabaseFailure(const std::string& strMessage, std::string strReason)
    : std::runtime_error(strMessage), m_strMessage(strMessage), m_strReason(std::move(strReason)) {}

CSettingsFailure::CSettingsFailure(const std::string& strMessage)
    : std::runtime_error(strMessage) {}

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
        throw CSettingsFailure("Cannot read the settings file '" + settings.GetFilePath() +
                               "': " + strReason + ".\nNothing was imported.");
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
  if (!strReason.empty()) {
    m_strSettingsProblem = "Cannot read the settings file '" + settings.GetFilePath() +
                           "': " + strReason + ".\nNothing was imported.";
  }
  DateTimeValue dtLastDate;
  LoadImportSettings(settings, environment, m_strLogPath, m_strDatabasePath, dtLastDate);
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

bool CImportState::CompleteLeftMark() {
  if (!m_pSettings || !m_strSettingsProblem.empty()) return false;
  // A run killed between its commit and its mark's rename left the new
  // settings file beside the old one: it belongs in place exactly when the
  // database holds that commit.
  try {
    return m_pSettings->ResolveLeftPrepared(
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
  CLogReader reader(source);

  // The hits of this import go into one transaction; when it ends by
  // anything but a commit, the hitbook's destructor rolls back.
  m_pHitbook = m_db.BeginImport(m_codePage);
  m_nHitsOfImport = 0;
  m_nFirstFutureLine = 0;
  CMarkFilter filter(m_mark);
  // A head line dated over a day past the clock is a garbled date, not the
  // future: it must not move the mark past every entry still to come.
  DateTimeValue dtLatest = m_fnClock ? m_fnClock() : LocalDateTimeNow();
  dtLatest.AddSpan(1.0);
  // What an entry with an unreadable date stands in for.
  DateTimeValue dtEntryBefore = DefaultMark();

  std::string strLine;
  std::string strDateText;
  std::string strRule;
  long long nLine = 0;
  try {
    while (reader.ReadLine(strLine)) {
      ++nLine;
      if (!BuildEntryDateText(strLine, m_codePage, strDateText)) continue;
      DateTimeValue dtEntry;
      dtEntry.Parse(strDateText);
      if (dtEntry.m_status == DateTimeValue::EStatus::Valid && dtLatest.IsEarlierThan(dtEntry)) {
        if (m_nFirstFutureLine == 0) m_nFirstFutureLine = nLine;
        dtEntry.m_status = DateTimeValue::EStatus::Invalid;
      }
      if (dtEntry.m_status == DateTimeValue::EStatus::Valid) {
        dtEntryBefore = dtEntry;
      } else {
        dtEntry = dtEntryBefore;
      }
      if (filter.PassesOver(dtEntry)) continue;
      // The line after the head line is the rule line, whatever it holds.
      if (!reader.ReadLine(strLine)) break;
      ++nLine;
      if (CutRuleText(strLine, m_codePage, strRule) && filter.Count(dtEntry)) {
        UpdateRule(strRule, strDateText);
      }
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

void CImportState::UpdateRule(std::string& strRule, const std::string& strDateText) {
  try {
    m_pHitbook->CountHit(strRule, strDateText);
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
              kSettingsSection, {{kLastDateEntry, strLastDate}, {kLastDateEntriesEntry, strEntries}},
              nCommit, strError)) {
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

std::string CImportState::MarkSaveMessage(const std::string& strError) const {
  return "Cannot save the processing mark in '" + m_pSettings->GetFilePath() + "': " + strError +
         ".";
}

void CImportState::CommitStep(ECommitStep step) {
  if (m_fnCommitStepHook) m_fnCommitStepHook(step);
}
