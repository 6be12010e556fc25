// CRuleTable: the Hitbook rows that one import counts in memory, found by
// their Regel text, which compares byte for byte. A row holds what a hit reads
// and changes: the table's rowid, Count, MRU, and whether the row is new or
// was counted. The counting that does not depend on the engine lives here:
// every engine loads its stored rows with AddStored and counts with CountHit.
//
// Promises:
// - CountHit counts one hit: the row of the text (a new one when there is
//   none), Count + 1 stopping at the largest 64-bit integer, MRU = the hit's
//   date text. Touched lists the counted rows in the order of their first hit.
// - Which stored row takes the hits when several rows hold one rule is the
//   engine's, named by ERowChoice (see there).
// - Find gives the row that Add stored for exactly the same bytes, or npos.
//   Add does not look for the key: callers Find first.
// - Row indices stay valid until Clear; row references only until the next
//   Add. Keys and MRU texts of any length are kept whole.
// - Add throws std::bad_alloc when memory runs out, for a key of 4 GiB or
//   more and beyond 2^32 - 2 rows; the table is then as before the call.
//
// CDayHits: the hits of one import per row of a CRuleTable and day, for the
// history table HitbookDay (Regel, Day, Hits). Days are whole days since 30
// December 1899, as IHitCounter::CountHit takes them.
// - Count adds one hit in constant time; a row's hits on the day of its last
//   hit add up in place, which in a log in date order is nearly every hit.
//   Hits stop at the largest 64-bit integer.
// - SumDayHits gives the sums per (Regel, day), where several rows may share
//   one Regel, sorted by Regel's bytes and then by day; DayText writes a day
//   as YYYY-MM-DD.
//
// Shape: open addressing over 8-byte slots (a hash tag and a row index) into
// an array of 128-byte rows. A lookup touches one slot and one row; the row's
// first cache line holds the key (inline up to kInlineKey bytes), the second
// what a hit changes, so both lines load at once instead of one after another.
// bench/hitbook_bench sets it against std::unordered_map<std::string, ...>
// holding the same fields: counting 1,000,000 hits at random over 50,000
// rules took 0.12-0.16 s against 0.26-0.34 s (1.8-2.9 times as fast; best of 5,
// eight runs on the 2-core development machine).
//
// With many rows the table no longer stays in the processor's caches while a
// log streams past, and a lookup's two misses (slot, then row) cost more than
// the rest of a hit. QueueHit therefore lets a hit wait while the next
// kQueueDepth hits come in: on arrival its slot is fetched, halfway its row,
// and it is counted when both are in cache, so that the misses of many hits
// overlap. A small table counts at once. Whole runs of `zelbrun /start` on
// the 1,000,000-entry log with 50,000 rules, taken in turn: 0.32-0.33 s
// against 0.43-0.47 s without the queue, and 0.40 s with the slot fetched
// but not the row. Counting in a tight loop (hitbook_bench) gains nothing:
// there the processor already overlaps the misses of the next hits itself,
// which it cannot across the scan of a log line.
//
// Slots and rows lie in huge pages where the kernel offers them
// (CLargePageAllocator): there loading 50,000 rows took 0.008-0.011 s instead
// of 0.028-0.030 s, and import_bench's 50,000-rule import 0.55 s instead of
// 0.63-0.78 s; counting was no faster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ByteSearch.h"
#include "platform/CodePage.h"
#include "platform/LargePageAllocator.h"

// Replaces every double quote and then every single quote of strRule by the
// degree sign of codePage, stepping by characters (a quote byte that is the
// trail byte of a double-byte character stays). Every engine stores rule
// texts so.
void NormaliseRuleText(std::string& strRule, const CCodePage& codePage);

// Count after one more hit: one more, stopping at the largest integer.
inline std::int64_t NextCount(std::int64_t nCount) {
  return nCount == INT64_MAX ? nCount : nCount + 1;
}

// nLeft + nRight for counts of 0 or more, stopping at the largest integer.
inline std::int64_t AddCounts(std::int64_t nLeft, std::int64_t nRight) {
  return nLeft > INT64_MAX - nRight ? INT64_MAX : nLeft + nRight;
}

// Day nDay (whole days since 30 December 1899) as YYYY-MM-DD; years beyond
// four digits are written whole.
std::string DayText(std::int32_t nDay);

// DayText of each day asked for, written once per day: the texts stay where
// they are until the object is destroyed, so that they can be bound in place.
class CDayTexts {
 public:
  std::string_view operator()(std::int32_t nDay) {
    if (m_bLast && nDay == m_nLastDay) return *m_pLast;
    std::string& strText = m_mapTexts[nDay];
    if (strText.empty()) strText = DayText(nDay);
    m_bLast = true;
    m_nLastDay = nDay;
    m_pLast = &strText;
    return strText;
  }

 private:
  std::unordered_map<std::int32_t, std::string> m_mapTexts;  // nodes do not move
  bool m_bLast = false;
  std::int32_t m_nLastDay = 0;
  const std::string* m_pLast = nullptr;
};

class CRuleTable {
 public:
  // The stored row that takes a rule's hits when several rows hold it.
  enum class ERowChoice {
    // The first row loaded: SQLite loads in the order in which its lookup
    // "WHERE Regel = ?" delivers rows, so the row that one statement per hit
    // would count.
    First,
    // The row with the highest Count (an empty Count counts as 0), the lowest
    // row id among equals: a server without a stable row order (PostgreSQL).
    // A counted row then has the highest Count, so the choice stays stable.
    HighestCount,
  };

  static constexpr std::size_t kInlineKey = 52;
  // How many hits wait in QueueHit, and from how many rows on they do.
  static constexpr std::size_t kQueueDepth = 16;
  static constexpr std::size_t kQueueFromRows = 4096;
  static constexpr std::size_t kInlineMru = 40;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  struct alignas(64) SRow {
    // What a lookup compares.
    std::uint32_t nKeyLength = 0;
    char szKey[kInlineKey] = {};
    std::uint64_t nTextOffset = 0;  // where a longer key lies in the text store
    // What a hit changes.
    std::int64_t nCount = 0;     // an empty Count loads as 0
    std::int64_t nRowId = 0;     // unused for new rows
    std::uint32_t nLongMru = 0;  // 1 + index into the long MRU texts; 0: inline
    std::uint8_t nMruLength = 0;
    bool bNew = false;      // inserted at the commit
    bool bTouched = false;  // counted in this import
    char szMru[kInlineMru] = {};
  };
  static_assert(sizeof(SRow) == 128 && offsetof(SRow, nCount) == 64);

  static std::uint64_t Hash(std::string_view strKey) {
    return std::hash<std::string_view>{}(strKey);
  }

  // The row of strKey, whose Hash is nHash, or npos.
  std::size_t Find(std::string_view strKey, std::uint64_t nHash) const {
    if (m_vecSlots.empty()) return npos;
    const std::size_t nMask = m_vecSlots.size() - 1;
    const std::uint32_t nTag = Tag(nHash);
    for (std::size_t i = nTag & nMask;; i = (i + 1) & nMask) {
      const SSlot& slot = m_vecSlots[i];
      if (slot.nRowPlusOne == 0) return npos;
      if (slot.nTag == nTag && SameText(Key(m_vecRows[slot.nRowPlusOne - 1]), strKey)) {
        return slot.nRowPlusOne - 1;
      }
    }
  }

  // Adds a row for strKey (whose Hash is nHash), which is not in the table
  // yet. Returns the row's index.
  std::size_t Add(std::string_view strKey, std::uint64_t nHash, std::int64_t nRowId,
                  std::int64_t nCount, bool bNew);

  // Adds a stored row (never new), or under ERowChoice::HighestCount lets it
  // take the place of an earlier row of the same text.
  void AddStored(std::string_view strKey, std::int64_t nRowId, std::int64_t nCount,
                 ERowChoice choice);

  // Counts nHits hits (1 or more) of strKey, the last dated strMru; returns
  // the row's index.
  std::size_t CountHit(std::string_view strKey, std::string_view strMru, std::int64_t nHits = 1);

  // Counts nHits hits (1 or more) as CountHit does, but in a table of
  // kQueueFromRows rows or more only after kQueueDepth further calls have
  // been queued (see Shape). fnCounted(nIndex, nDay, nHits) follows the
  // count of each call, in the order of the calls. Queued hits do not show
  // in the rows until CountQueued; Clear drops them.
  template <typename F>
  void QueueHit(std::string_view strKey, std::string_view strMru, std::int32_t nDay, F&& fnCounted,
                std::int64_t nHits = 1) {
    if (m_nQueued == 0 && m_vecRows.size() < kQueueFromRows) {
      fnCounted(CountHit(strKey, strMru, nHits), nDay, nHits);
      return;
    }
    if (m_vecQueue.empty()) m_vecQueue.resize(kQueueDepth);
    if (m_nQueued == kQueueDepth) CountOldest(fnCounted);
    SQueuedHit& hit = m_vecQueue[(m_nQueueHead + m_nQueued) % kQueueDepth];
    hit.strKey.assign(strKey);
    hit.strMru.assign(strMru);
    hit.nHash = Hash(strKey);
    hit.nDay = nDay;
    hit.nHits = nHits;
    ++m_nQueued;
    PrefetchSlot(hit.nHash);
    if (m_nQueued > kQueueDepth / 2) {
      PrefetchRow(m_vecQueue[(m_nQueueHead + m_nQueued - 1 - kQueueDepth / 2) % kQueueDepth].nHash);
    }
  }

  // Counts every queued hit, as QueueHit's fnCounted.
  template <typename F>
  void CountQueued(F&& fnCounted) {
    while (m_nQueued > 0) CountOldest(fnCounted);
  }

  // The rows that CountHit counted, in the order of their first hit.
  const std::vector<std::size_t>& Touched() const { return m_vecTouched; }

  SRow& operator[](std::size_t nIndex) { return m_vecRows[nIndex]; }
  const SRow& operator[](std::size_t nIndex) const { return m_vecRows[nIndex]; }
  std::size_t Size() const { return m_vecRows.size(); }

  // The row's Regel text, as given to Add.
  std::string_view Key(const SRow& row) const {
    if (row.nKeyLength <= kInlineKey) return std::string_view(row.szKey, row.nKeyLength);
    return std::string_view(m_strTexts).substr(row.nTextOffset, row.nKeyLength);
  }

  void SetMru(SRow& row, std::string_view strMru) {
    if (row.nLongMru == 0 && strMru.size() <= kInlineMru) {
      // An empty view may hold no pointer, which memcpy must not be given.
      if (!strMru.empty()) std::memcpy(row.szMru, strMru.data(), strMru.size());
      row.nMruLength = static_cast<std::uint8_t>(strMru.size());
      return;
    }
    SetLongMru(row, strMru);
  }

  std::string_view Mru(const SRow& row) const {
    return row.nLongMru != 0 ? std::string_view(m_vecLongMru[row.nLongMru - 1])
                             : std::string_view(row.szMru, row.nMruLength);
  }

  // Makes room for nRows rows, so that adding up to that many moves nothing.
  void Reserve(std::size_t nRows);
  // Drops every row and gives the memory back.
  void Clear() noexcept;

 private:
  // A slot's place comes from its tag, so that growing moves the slots
  // without reading a row or hashing a key again.
  struct SSlot {
    std::uint32_t nTag = 0;         // the hash's upper half, so most misses skip the row
    std::uint32_t nRowPlusOne = 0;  // 0: empty
  };

  // A hit that waits in the queue of QueueHit.
  struct SQueuedHit {
    std::string strKey;
    std::string strMru;
    std::uint64_t nHash = 0;
    std::int32_t nDay = 0;
    std::int64_t nHits = 1;
  };

  template <typename F>
  void CountOldest(F&& fnCounted) {
    const SQueuedHit& oldest = m_vecQueue[m_nQueueHead];
    fnCounted(CountHashedHit(oldest.strKey, oldest.nHash, oldest.strMru, oldest.nHits), oldest.nDay,
              oldest.nHits);
    m_nQueueHead = (m_nQueueHead + 1) % kQueueDepth;
    --m_nQueued;
  }

  static std::uint32_t Tag(std::uint64_t nHash) { return static_cast<std::uint32_t>(nHash >> 32); }

  std::size_t CountHashedHit(std::string_view strKey, std::uint64_t nHash, std::string_view strMru,
                             std::int64_t nHits = 1);
  // Hints to the processor to load what a lookup of nHash will read: its
  // first slot, or the row of the first slot whose tag matches.
  void PrefetchSlot(std::uint64_t nHash) const;
  void PrefetchRow(std::uint64_t nHash) const;

  void SetLongMru(SRow& row, std::string_view strMru);
  // Puts a row into the first free slot from its tag's place on.
  void Place(std::uint32_t nTag, std::uint32_t nRowPlusOne);
  // To nSlots slots (a power of two); 0: twice as many.
  void Grow(std::size_t nSlots = 0);

  // Huge pages where the kernel offers them: fewer page faults while loading.
  template <typename T>
  using CLargeVector = std::vector<T, CLargePageAllocator<T>>;

  CLargeVector<SSlot> m_vecSlots;  // a power of two, at most half full
  CLargeVector<SRow> m_vecRows;
  std::string m_strTexts;                 // keys longer than kInlineKey
  std::vector<std::string> m_vecLongMru;  // MRU texts longer than kInlineMru
  std::vector<std::size_t> m_vecTouched;  // counted rows, in order of first hit
  std::vector<SQueuedHit> m_vecQueue;     // a ring of kQueueDepth, once used
  std::size_t m_nQueueHead = 0;           // the oldest queued hit
  std::size_t m_nQueued = 0;
};

// The hits of one import per row and day (see the top of this file).
class CDayHits {
 public:
  struct SEntry {
    std::uint32_t nRow;
    std::int32_t nDay;
    std::int64_t nHits;
  };

  // Adds nHits (1 or more) hits of row nRow on day nDay.
  void Count(std::size_t nRow, std::int32_t nDay, std::int64_t nHits = 1) {
    if (nRow >= m_vecOpen.size()) m_vecOpen.resize(nRow + 1 + nRow / 2);
    SOpen& open = m_vecOpen[nRow];
    if (open.nHits != 0 && open.nDay == nDay) {
      open.nHits = AddCounts(open.nHits, nHits);
      return;
    }
    if (open.nHits != 0) {
      m_vecEntries.push_back({static_cast<std::uint32_t>(nRow), open.nDay, open.nHits});
    }
    open = {nDay, nHits};
  }

  // Every (row, day, hits) counted, a row's days not necessarily in order
  // nor each day once. Counting on afterwards starts afresh.
  const std::vector<SEntry>& Close() {
    for (std::size_t nRow = 0; nRow < m_vecOpen.size(); ++nRow) {
      if (m_vecOpen[nRow].nHits != 0) {
        m_vecEntries.push_back(
            {static_cast<std::uint32_t>(nRow), m_vecOpen[nRow].nDay, m_vecOpen[nRow].nHits});
      }
    }
    std::vector<SOpen>().swap(m_vecOpen);
    return m_vecEntries;
  }

  void Clear() noexcept {
    std::vector<SEntry>().swap(m_vecEntries);
    std::vector<SOpen>().swap(m_vecOpen);
  }

 private:
  // A row's hits on the day of its last hit, kept apart until its day
  // changes, so that a hit touches only this small array.
  struct SOpen {
    std::int32_t nDay = 0;
    std::int64_t nHits = 0;  // 0: none open
  };

  std::vector<SEntry> m_vecEntries;
  std::vector<SOpen> m_vecOpen;  // per row
};

// One sum of SumDayHits.
struct SDayTotal {
  std::string_view strRegel;
  std::int32_t nDay;
  std::int64_t nHits;
};

// The hits of days per (Regel, day), where vecRegelOfRow holds the Regel of
// every row that has hits; sorted by Regel's bytes, then by day. The texts
// stay those of vecRegelOfRow.
// Closes days (see CDayHits::Close).
std::vector<SDayTotal> SumDayHits(CDayHits& days,
                                  const std::vector<std::string_view>& vecRegelOfRow);
