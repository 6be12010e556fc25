// The import's count of log entries, and the same count of a large log in two
// parts at once: a thread of its own reads the second part and hands its hits
// over in blocks, while the import's thread counts the first part and then
// those hits, in log order. Where the engine lets hits of different rules be
// counted in any order that keeps each rule's own order and the order of the
// rules' first hits (CSecondPartScan::EForm), the blocks hold hits gathered
// by rule (CHitGroups) instead of one by one.
//
// Promises:
// - CountEntries is the import's one loop: each head line's entry is passed
//   over, consumes its rule line, or is counted, as CMarkFilter decides.
// - FindLogSplit gives a place in a log where a second part can begin: right
//   after a line end, behind a line that is no head line. Whatever came
//   before, one pass reads the line there as the next possible head line, so
//   the entries from there on are those that one pass reads.
// - CSecondPartScan counts the second part as one pass would if the first
//   part's last counted entry lay before the second part's first one, in
//   another second; FollowsOn tells whether it did. Each block of hits ends
//   after a whole entry and carries where one pass stands there (SPartState),
//   so that the import can go on from the last block it took, whatever
//   became of the scan after it. When FollowsOn is false, nothing of the
//   scan is used and the import counts the second part itself: the result
//   never depends on the thread.
// - A bounded number of blocks holds hits that the import has not taken;
//   beyond it the scan waits for a block to come back. A block of groups
//   also carries the filter of one pass after its last entry, since its
//   hits do not come one by one to move it.
// - Memory: at most nMostBlocks blocks of nBlockSize bytes; of groups, at
//   most two blocks of up to nBlockSize * nMostBlocks / 2 bytes each. A
//   block of groups that gathered fewer than two hits a group turns the
//   scan back to single hits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datetime/DateTimeValue.h"
#include "import/LogEntries.h"
#include "import/ProcessingMark.h"
#include "platform/CodePage.h"
#include "platform/LockedFile.h"
#include "store/RuleTable.h"

// Counts the entries of a log (part) with filter: fnHit(strRule, entry) for
// each counted hit, in log order. fnStop is asked before each entry; true
// stops the count there. Returns false when fnStop stopped it, true when the
// log ended (no further line, or a line that ends the data).
template <typename FHit, typename FStop>
bool CountEntries(CLogEntries& entries, CMarkFilter& filter, FHit&& fnHit, FStop&& fnStop) {
  SLogEntry entry;
  std::string strRule;
  for (;;) {
    if (fnStop()) return false;
    if (!entries.Next(entry)) return true;
    // A passed-over entry leaves its rule line unread.
    if (filter.PassesOver(entry.dtDate)) continue;
    const CLogEntries::ERule rule = entries.ReadRule(strRule);
    if (rule == CLogEntries::ERule::LogEnded) return true;
    if (rule == CLogEntries::ERule::Rule && filter.Count(entry.dtDate)) fnHit(strRule, entry);
  }
}

// Bytes nBegin to nEnd of a source, read at offsets only, so that parts of
// one source can be read on several threads at once.
class CLogPart : public ILogSource {
 public:
  CLogPart(ILogSource& source, std::uint64_t nBegin, std::uint64_t nEnd = UINT64_MAX)
      : m_source(source), m_nBegin(nBegin), m_nSize(nEnd > nBegin ? nEnd - nBegin : 0) {}

  // Ends the part at byte nEnd of the source (not before nBegin) from now
  // on: Read gives nothing beyond it, also where it read there already.
  void SetEnd(std::uint64_t nEnd) { m_nSize = nEnd - m_nBegin; }

  long Read(char* pBuffer, std::size_t nCount) override;
  long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) override;
  const std::string& GetFilePath() const override { return m_source.GetFilePath(); }

 private:
  ILogSource& m_source;
  std::uint64_t m_nBegin;
  std::uint64_t m_nSize;
  std::uint64_t m_nPosition = 0;
};

// Where a second part of a log of nSize bytes can begin (see above), found
// within 64 KiB after byte nFrom; 0 when there is no such place there or the
// bytes there cannot be read.
std::uint64_t FindLogSplit(ILogSource& source, std::uint64_t nFrom, std::uint64_t nSize);

// Where one pass stands after a whole entry of a log part (but for the
// filter, which the hits themselves move).
struct SPartState {
  std::uint64_t nPosition = 0;     // the next line's offset in the part
  CLogEntries::SStart resume;      // line count from the part's start
  long long nFirstFutureLine = 0;  // within the part; 0: none
  bool bLogEnded = false;          // the log ended there
};

// Hits held for a later count, taken together by rule text: the hits of one
// text (with bByDay: of one text on one day) make one group, which holds how
// many they are and the last one's date text and day. Groups keep the order
// of their first hits. The hits of an import move forward in time (the mark
// moves to each), so each text's last group holds its last hit. A text that
// is not plain ASCII without quotes, which an engine may store as the same
// text as another one (IHitCounter::CountHit normalises and converts), makes
// a group of each of its hits: the hits of texts that may meet in one row
// keep their order, and such texts never meet a plain one, which every
// engine stores as it is. The groups are counted in the engines' own table
// (store/RuleTable.h), which finds rows fast also among many.
class CHitGroups {
 public:
  explicit CHitGroups(bool bByDay) : m_bByDay(bByDay) {}

  void Add(std::string_view strRule, std::string_view strDateText, std::int32_t nDay);
  // Counts the hits that wait in the table's queue; before Replay.
  void Finish();
  // The memory that the groups take, roughly.
  std::size_t Memory() const { return m_groups.Size() * (sizeof(CRuleTable::SRow) + 16); }
  // How many groups, and how many hits they hold (after Finish).
  std::size_t Size() const { return m_groups.Size(); }
  std::size_t Hits() const { return m_nHits; }
  void Clear() noexcept;

  // fnGroup(strRule, nHits, strDateText, nDay) for each group, in order;
  // strDateText is a std::string that stays in place for the call.
  template <typename F>
  void Replay(F&& fnGroup) const {
    std::string strDateText;
    for (const std::size_t nIndex : m_groups.Touched()) {
      const CRuleTable::SRow& group = m_groups[nIndex];
      std::string_view strKey = m_groups.Key(group);
      std::int32_t nDay = 0;
      if (m_bByDay) {
        std::memcpy(&nDay, strKey.data() + strKey.size() - sizeof nDay, sizeof nDay);
        strKey.remove_suffix(sizeof nDay);
      }
      if (!strKey.empty() && strKey.front() == kSingleHit)
        strKey.remove_prefix(1 + sizeof(std::uint64_t));
      strDateText.assign(m_groups.Mru(group));
      fnGroup(strKey, group.nCount, static_cast<const std::string&>(strDateText), nDay);
    }
  }

 private:
  // The first byte of the key of a group of one hit: no plain text holds it.
  static constexpr char kSingleHit = '\xFF';

  bool m_bByDay;
  // Keys: a plain text as it is, any other text behind kSingleHit and the
  // number of its hit; with bByDay the day's 4 bytes after either.
  CRuleTable m_groups;
  std::string m_strKey;
  std::uint64_t m_nSingleHits = 0;
  std::size_t m_nHits = 0;
};

// Hits held for a later count, in their order: rule text, date text and the
// date that counts, written one after another into one block of memory in
// large pages (fresh memory costs a page fault per 4 KiB page otherwise,
// and blocks are used again once counted). Each date text is held as the
// length of the part that it shares with the date text before and the
// rest, each date only where it differs from the one before.
class CHitBlock {
 public:
  // Room for hits of nSize bytes (most of it: a block is full when less than
  // 1/32 is left); a text that does not fit makes it grow.
  explicit CHitBlock(std::size_t nSize);
  ~CHitBlock();
  CHitBlock(const CHitBlock&) = delete;
  CHitBlock& operator=(const CHitBlock&) = delete;

  void Add(std::string_view strRule, std::string_view strDateText, const CDateTimeValue& dtDate);
  bool IsFull() const { return m_nUsed >= m_nFullAt; }
  std::size_t Size() const { return m_nHits; }
  // Empties the block for new hits.
  void Clear();

  // The block's hits by group instead (see CHitGroups), where the engine
  // allows it: set by the scan before the block's first hit; null when the
  // hits are held one by one.
  std::unique_ptr<CHitGroups> m_pGroups;

  // fnHit(strRule, strDateText, dtDate) for each hit, in order; strDateText
  // is a std::string that stays in place for the whole replay.
  template <typename F>
  void Replay(F&& fnHit) const {
    std::string strDateText;
    CDateTimeValue dtDate;
    const unsigned char* p = m_pBytes;
    const unsigned char* const pEnd = m_pBytes + m_nUsed;
    while (p < pEnd) {
      const std::uint64_t nRuleLength = ReadNumber(p);
      const std::string_view strRule(reinterpret_cast<const char*>(p), nRuleLength);
      p += nRuleLength;
      const std::uint64_t nShared = ReadNumber(p);
      const std::uint64_t nRest = ReadNumber(p);
      strDateText.resize(nShared >> 1);
      strDateText.append(reinterpret_cast<const char*>(p), nRest);
      p += nRest;
      if ((nShared & 1) == 0) p = ReadDate(p, dtDate);
      fnHit(strRule, static_cast<const std::string&>(strDateText),
            static_cast<const CDateTimeValue&>(dtDate));
    }
  }

  SPartState m_end;  // where one pass stands after the block's last entry
  // The filter of one pass after the block's last entry, for blocks of
  // groups: their hits do not come one by one to move it.
  CMarkFilter m_filterAtEnd{SProcessingMark{}};

 private:
  static std::uint64_t ReadNumber(const unsigned char*& p) {
    std::uint64_t nValue = 0;
    for (int nShift = 0;; nShift += 7) {
      const unsigned char c = *p++;
      nValue |= static_cast<std::uint64_t>(c & 0x7F) << nShift;
      if ((c & 0x80) == 0) return nValue;
    }
  }
  static const unsigned char* ReadDate(const unsigned char* p, CDateTimeValue& dtDate);

  std::size_t m_nCapacity;
  std::size_t m_nFullAt;
  unsigned char* m_pBytes;
  std::size_t m_nUsed = 0;
  std::size_t m_nHits = 0;
  std::string m_strLastDate;
  CDateTimeValue m_dtLast{0, CDateTimeValue::EStatus::Null};
};

// Counts the entries of a log from nBegin on, on a thread of its own, from
// its construction on, into blocks of nBlockSize bytes, of which at most
// nMostBlocks (2 or more) hold hits that the import has not taken. Where no
// thread can be started, FollowsOn gives false. Aligned to whole cache lines: what the thread
// writes at every entry must not share a line with the variables of the import's thread beside it
// (that sharing made both threads take half as long again).
class alignas(64) CSecondPartScan {
 public:
  // How the scan holds its hits: one by one, or by group (CHitGroups) where
  // the engine counts the hits of a rule alike in any order of the rules.
  enum class EForm { OneByOne, ByDay, ByRule };

  CSecondPartScan(ILogSource& source, std::uint64_t nBegin, const CCodePage& codePage,
                  const CDateTimeValue& dtLatest, EForm form, std::size_t nBlockSize,
                  std::size_t nMostBlocks);
  // Stops the scan soon after its next entry and waits for it.
  ~CSecondPartScan();
  CSecondPartScan(const CSecondPartScan&) = delete;
  CSecondPartScan& operator=(const CSecondPartScan&) = delete;

  // Waits until the scan has counted its first entry (or ended). True when
  // its count equals one pass's after a first part whose count ended with
  // firstFilter: then firstFilter's Count of each hit, in order, moves it as
  // one pass would. Otherwise the scan is stopped and nothing of it counts.
  // start: where one pass stands at the part's start, as the part counts it.
  bool FollowsOn(const CMarkFilter& firstFilter, const SPartState& start);
  // After FollowsOn gave true: fnBlock(block) for each block of hits in
  // order, as they come, until the scan has ended. Returns where one pass
  // stands after the last block (start when the scan gave none).
  template <typename F>
  SPartState TakeBlocks(F&& fnBlock) {
    for (;;) {
      CHitBlock* pBlock = NextFull();
      if (!pBlock) return m_lastTaken;
      fnBlock(*pBlock);
      m_lastTaken = pBlock->m_end;
      GiveBack(pBlock);
    }
  }

 private:
  void Run() noexcept;
  // Counts the part's entries, unless the first one cannot be counted
  // without the entries before the part.
  void CountPart();
  // Hands the current block over and takes an empty one; false when the
  // scan is to stop.
  bool HandOver(bool bLogEnded);
  // The next full block in order; nullptr once the scan has ended and every
  // block was taken.
  CHitBlock* NextFull();
  void GiveBack(CHitBlock* pBlock);
  // A new block for the scan to fill (under m_mutex).
  void MakeBlock();
  bool CurrentIsFull() const {
    return m_pCurrent->m_pGroups ? m_pCurrent->m_pGroups->Memory() >= m_nGroupBytes
                                 : m_pCurrent->IsFull();
  }

  CLogPart m_part;
  CLogEntries m_entries;
  CMarkFilter m_filter{SProcessingMark{}};
  std::size_t m_nBlockSize;
  std::size_t m_nMostBlocks;     // under m_mutex
  std::size_t m_nMostHitBlocks;  // for blocks of single hits
  // Blocks of groups: at most two, each of up to half the memory that the
  // blocks of single hits may take.
  std::size_t m_nGroupBytes;
  EForm m_form;                     // under m_mutex
  CHitBlock* m_pCurrent = nullptr;  // the block the scan fills

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::unique_ptr<CHitBlock>> m_vecBlocks;  // every block made
  std::deque<CHitBlock*> m_full;                        // handed over, in order
  std::vector<CHitBlock*> m_free;                       // given back
  bool m_bFirstKnown = false;                           // the fields below are set
  bool m_bFirstCounted = false;
  bool m_bNoEntry = false;   // the part holds no entry
  CDateTimeValue m_dtFirst;  // the first entry's date
  bool m_bEnded = false;     // the scan will hand nothing more over
  std::atomic<bool> m_bStop{false};
  SPartState m_lastTaken;  // the import's side

  std::thread m_thread;  // started when everything else is in place
};
