#include "import/SplitScan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "import/LogScanner.h"
#include "platform/ByteSearch.h"
#include "platform/LargePageAllocator.h"

long CLogPart::Read(char* pBuffer, std::size_t nCount) {
  const long nRead = ReadAt(m_nPosition, pBuffer, nCount);
  if (nRead > 0) m_nPosition += static_cast<std::uint64_t>(nRead);
  return nRead;
}

long CLogPart::ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) {
  if (nOffset >= m_nSize) return 0;
  const std::uint64_t nLeft = m_nSize - nOffset;
  if (nCount > nLeft) nCount = static_cast<std::size_t>(nLeft);
  // A part that runs to the source's end may reach past the largest offset.
  if (m_nBegin > UINT64_MAX - nOffset) return 0;
  return m_source.ReadAt(m_nBegin + nOffset, pBuffer, nCount);
}

std::uint64_t FindLogSplit(ILogSource& source, std::uint64_t nFrom, std::uint64_t nSize) {
  constexpr std::size_t kWindow = 64 * 1024;
  if (nFrom >= nSize) return 0;
  const auto nWanted = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, nSize - nFrom));
  std::string strWindow(nWanted, '\0');
  std::size_t nHave = 0;
  while (nHave < nWanted) {
    const long nRead = source.ReadAt(nFrom + nHave, strWindow.data() + nHave, nWanted - nHave);
    // A read error is left to the count in one pass, which meets it in order.
    if (nRead < 0) return 0;
    if (nRead == 0) break;
    nHave += static_cast<std::size_t>(nRead);
  }
  const std::string_view window(strWindow.data(), nHave);
  // Every LF ends a line, whatever came before it, and a line begins behind
  // it. The line between two LFs is no head line when its bytes hold no
  // marker: the text that one pass reads as that line is a run of them.
  std::size_t nLineStart = window.find('\n');
  if (nLineStart == std::string_view::npos) return 0;
  ++nLineStart;
  for (;;) {
    const std::size_t nLineEnd = window.find('\n', nLineStart);
    if (nLineEnd == std::string_view::npos) return 0;
    const std::string_view line = window.substr(nLineStart, nLineEnd - nLineStart);
    if (FindBytes(line, kNewMatchMarker) == std::string_view::npos) {
      const std::uint64_t nSplit = nFrom + nLineEnd + 1;
      return nSplit < nSize ? nSplit : 0;
    }
    nLineStart = nLineEnd + 1;
  }
}

namespace {

// The most bytes that a number takes: 64 bits in steps of 7.
constexpr std::size_t kNumberBytes = 10;

unsigned char* WriteNumber(unsigned char* p, std::uint64_t nValue) {
  while (nValue >= 0x80) {
    *p++ = static_cast<unsigned char>(nValue | 0x80);
    nValue >>= 7;
  }
  *p++ = static_cast<unsigned char>(nValue);
  return p;
}

}  // namespace

CHitBlock::CHitBlock(std::size_t nSize)
    : m_nCapacity(std::max<std::size_t>(nSize, 64)),
      m_nFullAt(m_nCapacity - m_nCapacity / 32),
      m_pBytes(static_cast<unsigned char*>(AllocateLargeBlock(m_nCapacity, 64))) {}

CHitBlock::~CHitBlock() { FreeLargeBlock(m_pBytes); }

void CHitBlock::Clear() {
  if (m_pGroups) m_pGroups->Clear();
  m_nUsed = 0;
  m_nHits = 0;
  m_strLastDate.clear();
  m_dtLast = CDateTimeValue(0, CDateTimeValue::EStatus::Null);
}

const unsigned char* CHitBlock::ReadDate(const unsigned char* p, CDateTimeValue& dtDate) {
  double dDays = 0;
  std::memcpy(&dDays, p, sizeof dDays);
  dtDate = CDateTimeValue(dDays, static_cast<CDateTimeValue::EStatus>(p[sizeof dDays]));
  return p + sizeof dDays + 1;
}

void CHitBlock::Add(std::string_view strRule, std::string_view strDateText,
                    const CDateTimeValue& dtDate) {
  const std::size_t nMost = strRule.size() + strDateText.size() + 3 * kNumberBytes + 9;
  if (nMost < strRule.size()) throw std::bad_alloc();
  if (m_nCapacity - m_nUsed < nMost) {
    // A text longer than the block's room: a larger block takes its place.
    const std::size_t nCapacity = m_nUsed + std::max(nMost, m_nCapacity);
    if (nCapacity < m_nUsed) throw std::bad_alloc();
    auto* pBytes = static_cast<unsigned char*>(AllocateLargeBlock(nCapacity, 64));
    std::memcpy(pBytes, m_pBytes, m_nUsed);
    FreeLargeBlock(m_pBytes);
    m_pBytes = pBytes;
    m_nCapacity = nCapacity;
  }
  unsigned char* p = WriteNumber(m_pBytes + m_nUsed, strRule.size());
  std::memcpy(p, strRule.data(), strRule.size());
  p += strRule.size();
  const std::size_t nLimit = std::min(strDateText.size(), m_strLastDate.size());
  std::size_t nShared = 0;
  while (nShared < nLimit && strDateText[nShared] == m_strLastDate[nShared]) ++nShared;
  // The lowest bit tells that the date is the one before.
  const double dDays = dtDate.GetDays();
  const double dLastDays = m_dtLast.GetDays();
  const bool bSameDate = dtDate.GetStatus() == m_dtLast.GetStatus() &&
                         std::memcmp(&dDays, &dLastDays, sizeof dDays) == 0;
  p = WriteNumber(p, (std::uint64_t{nShared} << 1) | (bSameDate ? 1 : 0));
  p = WriteNumber(p, strDateText.size() - nShared);
  std::memcpy(p, strDateText.data() + nShared, strDateText.size() - nShared);
  p += strDateText.size() - nShared;
  if (!bSameDate) {
    std::memcpy(p, &dDays, sizeof dDays);
    p[sizeof dDays] = static_cast<unsigned char>(dtDate.GetStatus());
    p += sizeof dDays + 1;
    m_dtLast = dtDate;
  }
  m_strLastDate.assign(strDateText);
  m_nUsed = static_cast<std::size_t>(p - m_pBytes);
  ++m_nHits;
}

void CHitGroups::Add(std::string_view strRule, std::string_view strDateText, std::int32_t nDay) {
  bool bPlain = true;
  for (const char c : strRule) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '\'') {
      bPlain = false;
      break;
    }
  }
  std::string_view strKey = strRule;
  if (!bPlain || m_bByDay) {
    m_strKey.clear();
    if (!bPlain) {
      m_strKey += kSingleHit;
      const std::uint64_t nHit = m_nSingleHits++;
      m_strKey.append(reinterpret_cast<const char*>(&nHit), sizeof nHit);
    }
    m_strKey += strRule;
    if (m_bByDay) m_strKey.append(reinterpret_cast<const char*>(&nDay), sizeof nDay);
    strKey = m_strKey;
  }
  m_groups.QueueHit(strKey, strDateText, nDay, [](std::size_t, std::int32_t, std::int64_t) {});
  ++m_nHits;
}

void CHitGroups::Finish() {
  m_groups.CountQueued([](std::size_t, std::int32_t, std::int64_t) {});
}

void CHitGroups::Clear() noexcept {
  m_groups.Clear();
  m_nSingleHits = 0;
  m_nHits = 0;
}

CSecondPartScan::CSecondPartScan(ILogSource& source, std::uint64_t nBegin,
                                 const CCodePage& codePage, const CDateTimeValue& dtLatest,
                                 EForm form, std::size_t nBlockSize, std::size_t nMostBlocks)
    : m_part(source, nBegin),
      // No date stands in for an unreadable one before the part's first
      // readable date: such an entry cannot be counted here.
      m_entries(m_part, codePage, dtLatest,
                CLogEntries::SStart{CDateTimeValue(0, CDateTimeValue::EStatus::Invalid), 0}),
      m_nBlockSize(nBlockSize),
      m_nMostBlocks(std::max<std::size_t>(nMostBlocks, 2)),
      m_nMostHitBlocks(m_nMostBlocks),
      m_nGroupBytes(nBlockSize * m_nMostBlocks / 2),
      m_form(form) {
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the import reads the second part itself.
    m_bFirstKnown = true;
    m_bEnded = true;
  }
}

CSecondPartScan::~CSecondPartScan() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CSecondPartScan::Run() noexcept {
  try {
    CountPart();
  } catch (...) {
    // A read error or exhausted memory: the import reads on from the last
    // block it took and meets the same in its own order.
  }
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bFirstKnown = true;
    m_bEnded = true;
  }
  m_changed.notify_all();
}

void CSecondPartScan::CountPart() {
  SLogEntry entry;
  if (!m_entries.Next(entry)) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bNoEntry = true;
    return;
  }
  if (!entry.dtDate.IsValid()) return;
  // With the mark at the first entry, that entry is counted as after any
  // mark before it in another second; from its count on, the filter is the
  // one of one pass.
  const CDateTimeValue dtFirst = entry.dtDate;
  m_filter = CMarkFilter(SProcessingMark{dtFirst, 0});
  std::string strRule;
  if (m_entries.ReadRule(strRule) != CLogEntries::ERule::Rule) return;
  if (!m_filter.Count(dtFirst)) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Groups hold the hits of a whole part in few blocks.
    if (m_form != EForm::OneByOne) m_nMostBlocks = 2;
    MakeBlock();
  }
  const auto fnAdd = [this](const std::string& strHitRule, const SLogEntry& hit) {
    if (m_pCurrent->m_pGroups) {
      m_pCurrent->m_pGroups->Add(strHitRule, hit.strDateText,
                                 static_cast<std::int32_t>(hit.dtDate.GetDays()));
    } else {
      m_pCurrent->Add(strHitRule, hit.strDateText, hit.dtDate);
    }
  };
  const auto fnStop = [this] {
    if (m_bStop.load(std::memory_order_relaxed)) return true;
    return CurrentIsFull() && !HandOver(false);
  };
  fnAdd(strRule, entry);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_dtFirst = dtFirst;
    m_bFirstCounted = true;
    m_bFirstKnown = true;
  }
  m_changed.notify_all();

  if (CountEntries(m_entries, m_filter, fnAdd, fnStop)) HandOver(true);
}

bool CSecondPartScan::HandOver(bool bLogEnded) {
  m_pCurrent->m_end = {m_entries.Position(), m_entries.Resume(), m_entries.FirstFutureLine(),
                       bLogEnded};
  m_pCurrent->m_filterAtEnd = m_filter;
  // Groups that gather fewer than two hits each (many rules, or many days)
  // save the import nothing and hold fewer hits than a block of single
  // ones: the hits from here on go one by one.
  bool bFewHitsAGroup = false;
  if (m_pCurrent->m_pGroups) {
    m_pCurrent->m_pGroups->Finish();
    bFewHitsAGroup = m_pCurrent->m_pGroups->Hits() < 2 * m_pCurrent->m_pGroups->Size();
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (bFewHitsAGroup && !bLogEnded) {
    m_form = EForm::OneByOne;
    m_nMostBlocks = m_nMostHitBlocks;
  }
  m_full.push_back(m_pCurrent);
  m_pCurrent = nullptr;
  m_changed.notify_all();
  if (bLogEnded) return true;
  m_changed.wait(
      lock, [this] { return m_bStop || !m_free.empty() || m_vecBlocks.size() < m_nMostBlocks; });
  if (m_bStop) return false;
  if (!m_free.empty()) {
    m_pCurrent = m_free.back();
    m_free.pop_back();
    if (m_form == EForm::OneByOne) m_pCurrent->m_pGroups.reset();
  } else {
    MakeBlock();
  }
  lock.unlock();
  m_pCurrent->Clear();
  return true;
}

bool CSecondPartScan::FollowsOn(const CMarkFilter& firstFilter, const SPartState& start) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_bFirstKnown; });
  m_lastTaken = start;
  if (m_bNoEntry) {
    m_lastTaken.bLogEnded = true;
    return true;
  }
  // One pass counts the first entry, and sets its mark there, exactly when
  // it is not before the mark and not in the mark's second.
  if (m_bFirstCounted && !m_dtFirst.IsEarlierThan(firstFilter.Mark()) &&
      WholeSecond(m_dtFirst) != WholeSecond(firstFilter.Mark())) {
    return true;
  }
  m_bStop = true;
  lock.unlock();
  m_changed.notify_all();
  return false;
}

CHitBlock* CSecondPartScan::NextFull() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_full.empty() || m_bEnded; });
  if (m_full.empty()) return nullptr;
  CHitBlock* pBlock = m_full.front();
  m_full.pop_front();
  return pBlock;
}

void CSecondPartScan::GiveBack(CHitBlock* pBlock) {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(pBlock);
  }
  m_changed.notify_all();
}

void CSecondPartScan::MakeBlock() {
  // Blocks of groups get the room for single hits too (untouched memory
  // costs nothing), so that each block can serve either.
  m_vecBlocks.push_back(std::make_unique<CHitBlock>(m_nBlockSize));
  if (m_form != EForm::OneByOne) {
    m_vecBlocks.back()->m_pGroups = std::make_unique<CHitGroups>(m_form == EForm::ByDay);
  }
  m_pCurrent = m_vecBlocks.back().get();
}
