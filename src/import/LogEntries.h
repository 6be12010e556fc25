// CLogEntries: the entries of a filter log, read line by line from a log
// source: each head line's date (as text, and as the date that counts) and,
// on request, the rule text of the line after it. The log's format lives
// here and in LogScanner.h; what to count, the transaction and the mark are
// CImportState's.
//
// Promises:
// - Next gives the next head line (a line with the marker "--- New match")
//   as an entry; other lines are passed over. A log that ends gives false.
// - An entry whose date cannot be read, or lies more than a day after the
//   import's clock (dtLatest: a garbled year, not the future), takes the date
//   of the entry before it (the first entry of a log: 1 Jan 1900 00:00:00,
//   the default mark), so it goes with that one; its date text stays as the
//   log has it. FirstFutureLine names the first line dated ahead.
// - ReadRule reads the line after the entry's head line, whatever it holds,
//   as its rule line. An entry whose rule is not asked for leaves that line
//   to be read as a possible head line, as a passed-over entry does.
// - A line too long to hold (CLogReader's held limit) is searched where it
//   lies in the source (LongLine.h), with the same result.
// - A log can be read in parts, one CLogEntries each (SStart, Resume).
// - Read errors throw CFileException; exhausted memory std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "datetime/DateTimeValue.h"
#include "import/LogReader.h"
#include "import/LogScanner.h"
#include "import/LongLine.h"
#include "platform/CodePage.h"

struct SLogEntry {
  CDateTimeValue dtDate;    // the date that counts (a stand-in for an unreadable one)
  std::string strDateText;  // the head line's date text, as MRU stores it
};

class CLogEntries {
 public:
  enum class ERule { Rule, NoRule, LogEnded };

  // Where the source begins within the log: the date that an unreadable date
  // before the source's first readable one stands in for, and how many lines
  // of the log lie before the source. A source that begins at the log's
  // start begins with the default mark and no lines.
  struct SStart {
    CDateTimeValue dtEntryBefore;
    long long nLinesBefore = 0;
  };

  // nHeldLimit: CLogReader's, for tests.
  CLogEntries(ILogSource& source, const CCodePage& codePage, const CDateTimeValue& dtLatest,
              std::size_t nHeldLimit = CLogReader::kDefaultHeldLimit);
  CLogEntries(ILogSource& source, const CCodePage& codePage, const CDateTimeValue& dtLatest,
              const SStart& start);

  bool Next(SLogEntry& entry);
  // The entry's rule line: Rule with strRule filled, NoRule when the line
  // holds no rule text, LogEnded when there is no further line.
  ERule ReadRule(std::string& strRule);

  // The first head line dated more than a day after the clock (1-based); 0:
  // none so far.
  long long FirstFutureLine() const { return m_nFirstFutureLine; }

  // Where the entries after those read so far begin: a CLogEntries that
  // starts there, on the source from Position() on, reads on exactly as this
  // one would.
  SStart Resume() const { return {m_dtEntryBefore, m_nLine}; }
  std::uint64_t Position() const { return m_reader.Position(); }
  // True when the source's bytes were all read and no 0x1A ended them before.
  bool AtDataEnd() const { return m_reader.AtDataEnd(); }
  // See CLogReader::EndAt: the source now ends at nOffset (not before
  // Position()), and the entries read on are those of a source that ended
  // there from the start.
  void EndAt(std::uint64_t nOffset) { m_reader.EndAt(nOffset); }

 private:
  // The current line as a long one, read back from the source.
  CLongLine CurrentLongLine() const;

  ILogSource& m_source;
  CLogReader m_reader;
  CCodePage m_codePage;
  CDateTimeValue m_dtLatest;
  CEntryDateTexts m_dateTexts;
  CLogDateParser m_dateParser;
  CDateTimeValue m_dtEntryBefore;  // what an entry with an unreadable date stands in for
  std::string_view m_line;         // the current line: in the reader's buffer or m_strSpare
  std::string m_strSpare;
  long long m_nLine = 0;
  long long m_nFirstFutureLine = 0;
};
