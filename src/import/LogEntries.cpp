/*
 * Turns a log's lines into dated entries: Next reads on until a head line, and ReadRule takes the
 * one line after it. Both advance the same reader and line counter, so a rule must be asked for
 * before the following Next. Lines the reader had to cut are searched through CurrentLongLine
 * instead of m_line.
 */
#include "import/LogEntries.h"

#include "import/LogScanner.h"
#include "settings/ZelbrunSettings.h"

namespace {

// The date that an entry with an unreadable date takes when no entry comes
// before it: the mark of a run that has none, 1 Jan 1900 00:00:00.
CDateTimeValue DefaultMark() {
  CDateTimeValue dtMark;
  dtMark.Parse(std::string(kDefaultLastDate));
  return dtMark;
}

}  // namespace

CLogEntries::CLogEntries(ILogSource& source, const CCodePage& codePage,
                         const CDateTimeValue& dtLatest, std::size_t nHeldLimit)
    : m_source(source),
      m_reader(source, CLogReader::kDefaultBufferSize, nHeldLimit),
      m_codePage(codePage),
      m_dtLatest(dtLatest),
      m_dtEntryBefore(DefaultMark()) {}

CLogEntries::CLogEntries(ILogSource& source, const CCodePage& codePage,
                         const CDateTimeValue& dtLatest, const SStart& start)
    : m_source(source),
      m_reader(source),
      m_codePage(codePage),
      m_dtLatest(dtLatest),
      m_dtEntryBefore(start.dtEntryBefore),
      m_nLine(start.nLinesBefore) {}

bool CLogEntries::Next(SLogEntry& entry) {
  while (m_reader.ReadLine(m_line, m_strSpare)) {
    ++m_nLine;
    const bool bHead = m_reader.LineIsCut()
                           ? BuildEntryDateText(CurrentLongLine(), entry.strDateText)
                           : m_dateTexts.Build(m_line, m_codePage, entry.strDateText);
    if (!bHead) continue;
    CDateTimeValue& dtEntry = entry.dtDate;
    m_dateParser.Parse(entry.strDateText, dtEntry);
    // With a latest date of 1 Jan 2010, year field 200 reads as 2100 and is handled like an
    // unreadable date.
    if (dtEntry.IsValid() && m_dtLatest.IsEarlierThan(dtEntry)) {
      if (m_nFirstFutureLine == 0) m_nFirstFutureLine = m_nLine;
      dtEntry.SetStatus(CDateTimeValue::EStatus::Invalid);
    }
    if (dtEntry.IsValid()) {
      // Only accepted dates are remembered, so several bad entries in a row all take the same last
      // good one.
      m_dtEntryBefore = dtEntry;
    } else {
      dtEntry = m_dtEntryBefore;
    }
    return true;
  }
  return false;
}

CLogEntries::ERule CLogEntries::ReadRule(std::string& strRule) {
  // The line is used up even without a rule text, so a head line standing here is not returned by
  // Next.
  if (!m_reader.ReadLine(m_line, m_strSpare)) return ERule::LogEnded;
  ++m_nLine;
  const bool bRule = m_reader.LineIsCut() ? CutRuleText(CurrentLongLine(), strRule)
                                          : CutRuleText(m_line, m_codePage, strRule);
  return bRule ? ERule::Rule : ERule::NoRule;
}

CLongLine CLogEntries::CurrentLongLine() const {
  return CLongLine(m_source, m_codePage, m_reader.LineOffset(), m_reader.LineLength());
}
