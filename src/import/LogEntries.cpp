#include "import/LogEntries.h"

#include "import/LogScanner.h"
#include "settings/ZelbrunSettings.h"

CDateTimeValue DefaultMark() {
  CDateTimeValue dtMark;
  dtMark.Parse(std::string(kDefaultLastDate));
  return dtMark;
}

CLogEntries::CLogEntries(ILogSource& source, const CCodePage& codePage,
                         const CDateTimeValue& dtLatest)
    : m_reader(source),
      m_codePage(codePage),
      m_dtLatest(dtLatest),
      m_dtEntryBefore(DefaultMark()) {}

bool CLogEntries::Next(SLogEntry& entry) {
  while (m_reader.ReadLine(m_strLine)) {
    ++m_nLine;
    if (!BuildEntryDateText(m_strLine, m_codePage, entry.strDateText)) continue;
    CDateTimeValue& dtEntry = entry.dtDate;
    dtEntry = CDateTimeValue();
    dtEntry.Parse(entry.strDateText);
    if (dtEntry.IsValid() && m_dtLatest.IsEarlierThan(dtEntry)) {
      if (m_nFirstFutureLine == 0) m_nFirstFutureLine = m_nLine;
      dtEntry.SetStatus(CDateTimeValue::EStatus::Invalid);
    }
    if (dtEntry.IsValid()) {
      m_dtEntryBefore = dtEntry;
    } else {
      dtEntry = m_dtEntryBefore;
    }
    return true;
  }
  return false;
}

CLogEntries::ERule CLogEntries::ReadRule(std::string& strRule) {
  if (!m_reader.ReadLine(m_strLine)) return ERule::LogEnded;
  ++m_nLine;
  return CutRuleText(m_strLine, m_codePage, strRule) ? ERule::Rule : ERule::NoRule;
}
