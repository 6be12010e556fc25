#include "import/ImportState.h"

#include <new>

#include "import/ImportSettings.h"
#include "import/LogReader.h"
#include "import/LogScanner.h"
#include "platform/LockedFile.h"
#include "platform/SettingsStore.h"
#include "store/Hitbook.h"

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

}  // namespace

CImportState::CImportState(IImportUi& ui, const CCodePage& codePage)
    : m_ui(ui), m_codePage(codePage) {}

CImportState::~CImportState() = default;

void CImportState::LoadSettings(CSettingsStore& settings, const CEnvironment& environment) {
  m_pSettings = &settings;
  LoadImportSettings(settings, environment, m_strLogPath, m_strDatabasePath, m_dtLastDate);
}

void CImportState::SaveMark() {
  if (m_pSettings) ::SaveMark(*m_pSettings, m_dtLastDate);
}

void CImportState::OpenDatabase() {
  try {
    m_db.Open(m_strDatabasePath);
  } catch (const CDaoException&) {
    m_ui.AbortOnDatabaseFailure("Cannot open statistics database '" + m_strDatabasePath +
                                "'.\nProgram will abort");
  }
}

void CImportState::CloseDatabase() noexcept {
  m_pHitbook.reset();
  m_db.Close();
}

void CImportState::ProcessLogfile(const std::string& strPath) {
  CWaitCursor waitCursor(m_ui);
  CLockedFile file;
  if (!file.Open(strPath)) return;  // missing, locked or a folder: nothing happens
  ImportFrom(file);
}

void CImportState::ImportFrom(ILogSource& source) {
  CLogReader reader(source);

  // The hits of this import go into one transaction; when it ends by
  // anything but a commit (a database failure), the destructor rolls back.
  m_pHitbook = std::make_unique<CHitbook>(m_db, m_codePage);
  m_nHitsOfImport = 0;

  std::string strLine;
  std::string strDateText;
  std::string strRule;
  try {
    while (reader.ReadLine(strLine)) {
      if (!BuildEntryDateText(strLine, m_codePage, strDateText)) continue;
      DateTimeValue dtEntry;
      dtEntry.Parse(strDateText);
      if (dtEntry.m_status == DateTimeValue::valid && dtEntry.IsEarlierThan(m_dtLastDate)) {
        continue;
      }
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
  }
  CommitImport();
}

void CImportState::UpdateRule(std::string& strRule, const std::string& strDateText,
                              const DateTimeValue& dtEntry) {
  if (!m_pHitbook) {
    // Called outside an import: the hit is stored at once.
    m_pHitbook = std::make_unique<CHitbook>(m_db, m_codePage);
    m_nHitsOfImport = 0;
    UpdateRule(strRule, strDateText, dtEntry);
    CommitImport();
    return;
  }
  try {
    m_pHitbook->CountHit(strRule, strDateText);
  } catch (const CDaoException&) {
    m_ui.AbortOnDatabaseFailure(kUpdateFailureMessage);
  }
  m_dtLastDate = dtEntry;
  ++m_nHitsOfImport;
}

void CImportState::CommitImport() {
  try {
    m_pHitbook->Commit();
  } catch (const CDaoException&) {
    m_ui.AbortOnDatabaseFailure(kUpdateFailureMessage);
  }
  m_pHitbook.reset();
  // The mark of a committed import reaches the settings at once, so that a
  // crash or a logout before the normal end does not count it again.
  if (m_nHitsOfImport > 0) WriteMarkOfImport();
  m_nHitsOfImport = 0;
}

void CImportState::WriteMarkOfImport() {
  if (m_pSettings) WriteMarkText(*m_pSettings, m_dtLastDate);
}
