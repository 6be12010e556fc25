// The processing mark, exact to the entry. LastDate keeps its text and
// meaning (one second past the last counted entry; entries dated before it
// are passed over). Beside it, LastDateEntries says how many entries of the
// last counted second (the second before LastDate) were counted, in log order,
// as "<count> <LastDate text>": it belongs to that LastDate only, so a
// LastDate that someone else changed or deleted makes it void.
//
// Promises:
// - ReadProcessingMark never fails: missing or unreadable values give the
//   default mark with no entries counted in its second.
// - CMarkFilter decides every entry of an import: entries before the mark
//   are passed over; of the entries with a rule text in the mark's second the
//   first ones, as many as an earlier import counted, are not counted again
//   (their rule lines are consumed all the same, as they were then); every
//   other entry is counted and moves the mark. So a log that grows within a
//   second is counted exactly once.
// - No call throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datetime/DateTimeValue.h"

class CSettingsStore;

inline constexpr std::string_view kLastDateEntriesEntry = "LastDateEntries";

// The mark as the settings hold it.
struct SProcessingMark {
  CDateTimeValue dtLastDate;       // LastDate, parsed (invalid when it does not parse)
  long long nCountedInSecond = 0;  // from LastDateEntries; 0 when void
};

SProcessingMark ReadProcessingMark(const CSettingsStore& settings);

// The LastDateEntries text for nCounted entries of the second before
// strLastDate.
std::string LastDateEntriesText(long long nCounted, std::string_view strLastDate);
// The count of a LastDateEntries text that belongs to strLastDate; 0 when
// it belongs to another LastDate or is no such text.
long long CountedInSecond(std::string_view strEntries, std::string_view strLastDate);

// A date's whole second on the linear time line, for equality of entry dates.
std::int64_t WholeSecond(const CDateTimeValue& dt);

class CMarkFilter {
 public:
  // Starts from the stored mark: with entries counted in its second the mark
  // is that second (LastDate less one second), else LastDate itself.
  explicit CMarkFilter(const SProcessingMark& stored);

  // True when the entry is dated before the mark and so passed over.
  bool PassesOver(const CDateTimeValue& dtEntry) const { return dtEntry.IsEarlierThan(m_dtMark); }
  // For an entry that was not passed over and has a rule text: false when an
  // earlier import counted it (one of the first entries of the mark's
  // second); otherwise true, and the mark moves to the entry.
  bool Count(const CDateTimeValue& dtEntry);

  // The last counted entry's date and how many entries of its second were
  // counted up to here.
  const CDateTimeValue& Mark() const { return m_dtMark; }
  long long CountedAtMark() const { return m_nCountedAtMark; }

 private:
  CDateTimeValue m_dtMark;
  std::int64_t m_nMarkSecond = 0;
  long long m_nCountedAtMark = 0;
  long long m_nCountedBefore = 0;  // entries of the mark's second still to pass again
};
