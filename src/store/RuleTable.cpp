/*
 * Holds the rules of an import in memory as a hash table with linear probing, and also turns days
 * and hits per day into their stored form. AddStored fills in the rows read from the database,
 * then CountHit or CountHashedHit counts on them or adds new ones and lists each changed row in
 * m_vecTouched. A slot holds a 32-bit tag and the row's index plus one, where 0 means empty. The
 * number of slots is a power of two and at least half of them stay empty, so each probe ends.
 */
#include "store/RuleTable.h"

#include <algorithm>
#include <new>

// Both kinds of quote become the same sign, so rules that differ only in the kind of quote end up
// as one text.
void NormaliseRuleText(std::string& strRule, const CCodePage& codePage) {
  codePage.Replace(strRule, '"', codePage.DegreeSign());
  codePage.Replace(strRule, '\'', codePage.DegreeSign());
}

// Appends a row without looking for the key, so the caller must have had npos from Find, and nHash
// must be the key's Hash. What can throw comes before the row is filled in, so a failure leaves
// the stored rows as they were.
std::size_t CRuleTable::Add(std::string_view strKey, std::uint64_t nHash, std::int64_t nRowId,
                            std::int64_t nCount, bool bNew) {
  // Lengths and row numbers are kept in 32 bits, and the row number is stored plus one.
  if (strKey.size() > UINT32_MAX || m_vecRows.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  // Grows before more than half of the slots would be used: with 64 slots the 32nd row still fits
  // (64 > 64 is false), the 33rd doubles them to 128.
  if ((m_vecRows.size() + 1) * 2 > m_vecSlots.size()) Grow();
  const std::size_t nOffset = m_strTexts.size();
  // Short keys live in the row itself; longer ones go to the shared text and are found by offset,
  // which stays valid when that text moves.
  if (strKey.size() > kInlineKey) m_strTexts.append(strKey);
  try {
    m_vecRows.emplace_back();
  } catch (...) {
    // Takes the appended key back, so no text is left without a row.
    m_strTexts.resize(nOffset);
    throw;
  }
  SRow& row = m_vecRows.back();
  row.nKeyLength = static_cast<std::uint32_t>(strKey.size());
  if (strKey.size() > kInlineKey) {
    row.nTextOffset = nOffset;
  } else {
    if (!strKey.empty()) std::memcpy(row.szKey, strKey.data(), strKey.size());
  }
  row.nRowId = nRowId;
  row.nCount = nCount;
  row.bNew = bNew;
  Place(Tag(nHash), static_cast<std::uint32_t>(m_vecRows.size()));
  return m_vecRows.size() - 1;
}

// Enters a row read from the database. For a Regel stored several times one row is kept: under
// HighestCount the one with the larger count, among equals the smaller row id, so (id 7, count 5)
// gives way to (id 3, count 5). Under another choice the first one added stays.
void CRuleTable::AddStored(std::string_view strKey, std::int64_t nRowId, std::int64_t nCount,
                           ERowChoice choice) {
  const std::uint64_t nHash = Hash(strKey);
  const std::size_t nIndex = Find(strKey, nHash);
  if (nIndex == npos) {
    Add(strKey, nHash, nRowId, nCount, false);
    return;
  }
  SRow& row = m_vecRows[nIndex];
  if (choice == ERowChoice::HighestCount &&
      (nCount > row.nCount || (nCount == row.nCount && nRowId < row.nRowId))) {
    row.nCount = nCount;
    row.nRowId = nRowId;
  }
}

std::size_t CRuleTable::CountHit(std::string_view strKey, std::string_view strMru,
                                 std::int64_t nHits) {
  return CountHashedHit(strKey, Hash(strKey), strMru, nHits);
}

// For callers that computed the hash beforehand, perhaps to prefetch with it; nHash must equal
// Hash(strKey), or an existing rule would be missed and added twice.
std::size_t CRuleTable::CountHashedHit(std::string_view strKey, std::uint64_t nHash,
                                       std::string_view strMru, std::int64_t nHits) {
  std::size_t nIndex = Find(strKey, nHash);
  // A new rule starts at 0 with row id 0, and bNew marks it as having no stored row yet.
  if (nIndex == npos) nIndex = Add(strKey, nHash, 0, 0, true);
  SRow& row = m_vecRows[nIndex];
  row.nCount = AddCounts(row.nCount, nHits);
  SetMru(row, strMru);
  if (!row.bTouched) {
    // Listed before the flag is set: if push_back throws, the row is still unmarked and its next
    // hit tries again.
    m_vecTouched.push_back(nIndex);
    row.bTouched = true;
  }
  return nIndex;
}

// Loads the slot where the search for this hash will start. It changes nothing, so leaving it out
// costs only time.
void CRuleTable::PrefetchSlot(std::uint64_t nHash) const {
  if (m_vecSlots.empty()) return;
  __builtin_prefetch(&m_vecSlots[Tag(nHash) & (m_vecSlots.size() - 1)]);
}

// Follows the probe to the first slot with the same tag and loads that row. The key is not
// compared, so it may be another rule's row; the later Find still decides. It reads the slot, so
// it works best some time after PrefetchSlot.
void CRuleTable::PrefetchRow(std::uint64_t nHash) const {
  if (m_vecSlots.empty()) return;
  const std::size_t nMask = m_vecSlots.size() - 1;
  const std::uint32_t nTag = Tag(nHash);
  for (std::size_t i = nTag & nMask;; i = (i + 1) & nMask) {
    const SSlot& slot = m_vecSlots[i];
    if (slot.nRowPlusOne == 0) return;
    if (slot.nTag == nTag) {
      const char* pRow = reinterpret_cast<const char*>(&m_vecRows[slot.nRowPlusOne - 1]);
      __builtin_prefetch(pRow);
      __builtin_prefetch(pRow + 64);
      return;
    }
  }
}

void CRuleTable::SetLongMru(SRow& row, std::string_view strMru) {
  // A date text too long for the row goes to the long MRU texts; a row whose
  // MRU went there once keeps using its place there.
  if (row.nLongMru == 0) {
    m_vecLongMru.emplace_back();
    // Stored as the index plus one, since 0 means that the row has no long MRU.
    row.nLongMru = static_cast<std::uint32_t>(m_vecLongMru.size());
  }
  m_vecLongMru[row.nLongMru - 1].assign(strMru);
}

// Swapping with empty containers gives the memory back, which clear() alone would not do.
void CRuleTable::Clear() noexcept {
  CLargeVector<SSlot>().swap(m_vecSlots);
  CLargeVector<SRow>().swap(m_vecRows);
  std::string().swap(m_strTexts);
  std::vector<std::string>().swap(m_vecLongMru);
  std::vector<std::size_t>().swap(m_vecTouched);
  std::vector<SQueuedHit>().swap(m_vecQueue);
  m_nQueueHead = 0;
  m_nQueued = 0;
}

// Needs a free slot and does not look for duplicates. A taken slot passes the entry on to the next
// one, wrapping at the end.
void CRuleTable::Place(std::uint32_t nTag, std::uint32_t nRowPlusOne) {
  const std::size_t nMask = m_vecSlots.size() - 1;
  std::size_t i = nTag & nMask;
  while (m_vecSlots[i].nRowPlusOne != 0) i = (i + 1) & nMask;
  m_vecSlots[i] = SSlot{nTag, nRowPlusOne};
}

// Makes room for nRows rows in total, so that adding them does not rehash: 100 rows need 202 slots
// and get 256. It never shrinks the table.
void CRuleTable::Reserve(std::size_t nRows) {
  m_vecRows.reserve(nRows);
  std::size_t nSlots = m_vecSlots.empty() ? 64 : m_vecSlots.size();
  while (nSlots < 2 * (nRows + 1)) nSlots *= 2;
  if (nSlots > m_vecSlots.size()) Grow(nSlots);
}

// With 0 the slots double, or start at 64; another size must be a power of two, because the index
// is taken with a mask. The new slots are allocated before the swap, so a failure leaves the table
// usable. The stored tags are enough to place the entries again without reading a key.
void CRuleTable::Grow(std::size_t nSlots) {
  CLargeVector<SSlot> vecOld(nSlots != 0          ? nSlots
                             : m_vecSlots.empty() ? 64
                                                  : m_vecSlots.size() * 2);
  vecOld.swap(m_vecSlots);
  for (const SSlot& slot : vecOld) {
    if (slot.nRowPlusOne != 0) Place(slot.nTag, slot.nRowPlusOne);
  }
}

// Gives the day as YYYY-MM-DD, day 0 being 1899-12-30. Counting years from March puts the leap day
// at the end of the year, so the month lengths follow one formula.
std::string DayText(std::int32_t nDay) {
  // Days since 1 March of year 0 of the proleptic Gregorian calendar, then
  // split into eras of 400 years (146097 days).
  const std::int64_t nDays = std::int64_t{nDay} + 693899;
  // Division truncates towards zero, so negative values are shifted first to round down: -1
  // belongs to era -1, not 0.
  const std::int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
  const std::int64_t nOfEra = nDays - nEra * 146097;
  // Takes out the leap days before dividing by 365. For day 0, nOfEra is 109511, and (109511 - 75
  // + 2 - 0) / 365 gives year 299 of era 4.
  const std::int64_t nYearOfEra = (nOfEra - nOfEra / 1460 + nOfEra / 36524 - nOfEra / 146096) / 365;
  const std::int64_t nDayOfYear = nOfEra - (365 * nYearOfEra + nYearOfEra / 4 - nYearOfEra / 100);
  // Day 304 of that year gives month index 9, which is December, and day 304 - 275 + 1 = 30.
  const std::int64_t nMonthIndex = (5 * nDayOfYear + 2) / 153;  // 0 = March
  const std::int64_t nDayOfMonth = nDayOfYear - (153 * nMonthIndex + 2) / 5 + 1;
  const std::int64_t nMonth = nMonthIndex < 10 ? nMonthIndex + 3 : nMonthIndex - 9;
  // January and February end a year that began in March, so they belong to the next calendar year.
  const std::int64_t nYear = nYearOfEra + nEra * 400 + (nMonth <= 2 ? 1 : 0);
  std::string strText = std::to_string(nYear);
  // Four digits keep the order of the texts equal to the order of the days for years 0 to 9999.
  if (nYear >= 0 && strText.size() < 4) strText.insert(0, 4 - strText.size(), '0');
  strText += '-';
  strText += static_cast<char>('0' + nMonth / 10);
  strText += static_cast<char>('0' + nMonth % 10);
  strText += '-';
  strText += static_cast<char>('0' + nDayOfMonth / 10);
  strText += static_cast<char>('0' + nDayOfMonth % 10);
  return strText;
}

// Adds up the hits per Regel and day, ordered by Regel and then by day. Several rows may share a
// Regel and are merged here. vecRegelOfRow is indexed by row and must cover each nRow in the
// entries.
std::vector<SDayTotal> SumDayHits(CDayHits& days,
                                  const std::vector<std::string_view>& vecRegelOfRow) {
  const std::vector<CDayHits::SEntry>& vecEntries = days.Close();
  // Each row with hits gets the rank of its Regel among the distinct texts.
  std::vector<std::uint32_t> vecRows;
  std::vector<bool> vecHasHits(vecRegelOfRow.size());
  for (const CDayHits::SEntry& entry : vecEntries) {
    if (!vecHasHits[entry.nRow]) {
      vecHasHits[entry.nRow] = true;
      vecRows.push_back(entry.nRow);
    }
  }
  std::sort(vecRows.begin(), vecRows.end(), [&](std::uint32_t nLeft, std::uint32_t nRight) {
    return vecRegelOfRow[nLeft] < vecRegelOfRow[nRight];
  });
  std::vector<std::uint32_t> vecRank(vecRegelOfRow.size());
  std::vector<std::string_view> vecRegels;
  // Equal texts are neighbours after the sort and get the same rank: rows 0 to 2 with texts B, A,
  // A get ranks 1, 0, 0.
  for (const std::uint32_t nRow : vecRows) {
    if (vecRegels.empty() || vecRegels.back() != vecRegelOfRow[nRow]) {
      vecRegels.push_back(vecRegelOfRow[nRow]);
    }
    vecRank[nRow] = static_cast<std::uint32_t>(vecRegels.size() - 1);
  }
  // The entries grouped by rank (a counting sort), then each group by day.
  std::vector<std::size_t> vecStart(vecRegels.size() + 1);
  // Counts are kept one place further on, so that the running sum turns them into start positions:
  // groups of 2 and 3 entries give 0, 2, 3 and then 0, 2, 5.
  for (const CDayHits::SEntry& entry : vecEntries) ++vecStart[vecRank[entry.nRow] + 1];
  for (std::size_t i = 1; i < vecStart.size(); ++i) vecStart[i] += vecStart[i - 1];
  std::vector<std::pair<std::int32_t, std::int64_t>> vecGrouped(vecEntries.size());
  {
    // A copy serves as the write positions, because vecStart is needed again to find each group's
    // bounds.
    std::vector<std::size_t> vecNext(vecStart.begin(), vecStart.end() - 1);
    for (const CDayHits::SEntry& entry : vecEntries) {
      vecGrouped[vecNext[vecRank[entry.nRow]]++] = {entry.nDay, entry.nHits};
    }
  }
  std::vector<SDayTotal> vecTotals;
  vecTotals.reserve(vecEntries.size());
  for (std::size_t nRank = 0; nRank < vecRegels.size(); ++nRank) {
    const auto itBegin = vecGrouped.begin() + static_cast<std::ptrdiff_t>(vecStart[nRank]);
    const auto itEnd = vecGrouped.begin() + static_cast<std::ptrdiff_t>(vecStart[nRank + 1]);
    if (!std::is_sorted(itBegin, itEnd)) std::sort(itBegin, itEnd);
    for (auto it = itBegin; it != itEnd; ++it) {
      // The check against itBegin keeps the first day of a Regel from being added to the previous
      // Regel's last total when both are the same day.
      if (it != itBegin && vecTotals.back().nDay == it->first) {
        vecTotals.back().nHits = AddCounts(vecTotals.back().nHits, it->second);
      } else {
        vecTotals.push_back({vecRegels[nRank], it->first, it->second});
      }
    }
  }
  return vecTotals;
}
