#include "import/ImportState.h"

#include <new>
#include <utility>

#include "import/ImportSettings.h"
#include "import/LogReader.h"
#include "import/LogScanner.h"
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

}  // namespace

CDatabaseFailure::CDatabaseFailure(const std::string& strMessage, std::string strReason)
    : std::runtime_error(strMessage), m_strMessage(strMessage), m_strReason(std::move(strReason)) {}

CSettingsFailure::CSettingsFailure(const std::string& strMessage)
    : std::runtime_error(strMessage) {}

CImportState::CImportState(IImportUi& ui, const CCodePage& codePage)
    : m_ui(ui), m_codePage(codePage) {}

CImportState::~CImportState() = default;

void CImportState::LoadSettings(CSettingsStore& settings, const CEnvironment& environment) {
  m_pSettings = &settings;
  const std::string strReason = settings.CheckReadable();
  if (!strReason.empty()) {
    m_strSettingsProblem = "Cannot read the settings file '" + settings.GetFilePath() +
                           "': " + strReason + ".\nNothing was imported.";
  }
  LoadImportSettings(settings, environment, m_strLogPath, m_strDatabasePath, m_dtLastDate);
}

void CImportState::SaveMark() {
  if (!m_pSettings || !m_strSettingsProblem.empty()) return;
  if (m_bMarkSaved) {
    // The mark of the last import is saved already; the end adds nothing to it.
    m_pSettings->WriteProfileString(kSettingsSection, kLastDateEntry,
                                    m_dtLastDate.Format(kMarkPattern));
  } else {
    ::SaveMark(*m_pSettings, m_dtLastDate);
  }
}

void CImportState::OpenDatabase() {
  const std::string strMessage = "Cannot open statistics database '" +
                                 MaskedDatabaseName(m_strDatabasePath) + "'.\nProgram will abort";
  try {
    m_db.Open(m_strDatabasePath);
    // A run killed between its commit and its mark's rename left the new
    // settings file beside the old one: it belongs in place exactly when the
    // database holds that commit.
    if (m_pSettings && m_strSettingsProblem.empty()) {
      const bool bCompleted = m_pSettings->ResolveLeftPrepared(
          [this](std::uint64_t nNumber) { return m_db.IsCommitted(nNumber); });
      if (bCompleted) {
        ParseMarkText(
            m_pSettings->GetProfileString(kSettingsSection, kLastDateEntry, kDefaultLastDate),
            m_dtLastDate);
      }
    }
  } catch (const CStoreFailure& e) {
    m_db.Close();
    throw CDatabaseFailure(strMessage, e.m_strReason);
  }
}

void CImportState::CloseDatabase() noexcept {
  m_pHitbook.reset();
  m_db.Close();
}

SImportOutcome CImportState::ProcessLogfile(const std::string& strPath) {
  if (!m_strSettingsProblem.empty()) throw CSettingsFailure(m_strSettingsProblem);
  CWaitCursor waitCursor(m_ui);
  SImportOutcome outcome;
  CLockedFile file;
  outcome.bOpened = file.Open(strPath);
  outcome.strFilePath = file.GetFilePath();
  if (!outcome.bOpened) {
    // Missing, locked or a folder: nothing happens (the caller may say why).
    outcome.strOpenError = file.GetOpenError();
    return outcome;
  }
  outcome.nCountedHits = ImportFrom(file);
  return outcome;
}

long long CImportState::ImportFrom(ILogSource& source) {
  CLogReader reader(source);

  // The hits of this import go into one transaction; when it ends by
  // anything but a commit, the hitbook's destructor rolls back.
  m_pHitbook = m_db.BeginImport(m_codePage);
  m_nHitsOfImport = 0;
  m_dtMarkBeforeImport = m_dtLastDate;
  // What an entry with an unreadable date stands in for.
  DateTimeValue dtEntryBefore = DefaultMark();

  std::string strLine;
  std::string strDateText;
  std::string strRule;
  try {
    while (reader.ReadLine(strLine)) {
      if (!BuildEntryDateText(strLine, m_codePage, strDateText)) continue;
      DateTimeValue dtEntry;
      dtEntry.Parse(strDateText);
      if (dtEntry.m_status == DateTimeValue::EStatus::Valid) {
        dtEntryBefore = dtEntry;
      } else {
        dtEntry = dtEntryBefore;
      }
      if (dtEntry.IsEarlierThan(m_dtLastDate)) continue;
      // The line after the head line is the rule line, whatever it holds.
      if (!reader.ReadLine(strLine)) break;
      if (CutRuleText(strLine, m_codePage, strRule)) UpdateRule(strRule, strDateText, dtEntry);
    }
  } catch (const CFileException&) {
    CommitImport();  // what was counted before the read error stays
    throw;
  } catch (const std::bad_alloc&) {
    CommitImport();
    throw;
  } catch (...) {
    m_pHitbook.reset();
    throw;
  }
  const long long nHits = m_nHitsOfImport;
  CommitImport();
  return nHits;
}

void CImportState::UpdateRule(std::string& strRule, const std::string& strDateText,
                              const DateTimeValue& dtEntry) {
  try {
    m_pHitbook->CountHit(strRule, strDateText);
  } catch (const CStoreFailure& e) {
    m_pHitbook.reset();
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  m_dtLastDate = dtEntry;
  ++m_nHitsOfImport;
}

void CImportState::CommitImport() {
  std::unique_ptr<IHitCounter> pHitbook = std::move(m_pHitbook);
  const long long nHits = std::exchange(m_nHitsOfImport, 0);
  if (!pHitbook || nHits == 0) return;  // nothing counted: nothing to commit

  // The mark that the next run starts from: the text that the settings get,
  // read back, so that this run and the next compare with the same value.
  const std::string strMark = MarkTextAfterOneSecond(m_dtLastDate);
  DateTimeValue dtSavedMark;
  dtSavedMark.Parse(strMark);

  try {
    const std::uint64_t nCommit = pHitbook->PrepareCommit();
    if (nCommit == 0) {
      // Exhausted memory inside the engine rolled the hits back already, so
      // the mark goes back too.
      m_dtLastDate = m_dtMarkBeforeImport;
      return;
    }
    if (m_pSettings) {
      std::string strError;
      if (!m_pSettings->PrepareProfileString(kSettingsSection, kLastDateEntry, strMark, nCommit,
                                             strError)) {
        pHitbook->RollBack();
        m_dtLastDate = m_dtMarkBeforeImport;
        throw CSettingsFailure(MarkSaveMessage(strError) + "\nNothing of this import was counted.");
      }
      CommitStep(ECommitStep::MarkPrepared);
    }
  } catch (const CStoreFailure& e) {
    if (m_pSettings) m_pSettings->DiscardPrepared();
    m_dtLastDate = m_dtMarkBeforeImport;
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  try {
    pHitbook->Commit();
  } catch (const CStoreFailure& e) {
    // A commit can fail after it took effect (a connection lost before the
    // server's answer). The prepared mark stays, undecided: the next run asks
    // the database and puts it in place exactly when the commit took effect.
    if (m_pSettings) m_pSettings->LeavePrepared();
    m_dtLastDate = m_dtMarkBeforeImport;
    throw CDatabaseFailure(kUpdateFailureMessage, e.m_strReason);
  }
  CommitStep(ECommitStep::DatabaseCommitted);
  m_dtLastDate = dtSavedMark;
  m_bMarkSaved = true;
  if (m_pSettings) {
    std::string strError;
    if (!m_pSettings->CommitPrepared(strError)) {
      // The hits are committed and the new settings file is ready beside the
      // old one; the next run puts it in place before it counts anything.
      throw CSettingsFailure(MarkSaveMessage(strError));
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
