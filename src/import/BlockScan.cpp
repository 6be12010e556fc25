/*
 * Splits a log into blocks of whole lines, scans them on worker threads and gives the lines to one
 * consumer in log order. Workers read one at a time under the mutex, where each block gets its
 * number, and scan outside it; finished blocks wait in a map until TakeBlock asks for the next
 * number. If a read fails or a line outgrows a block, the workers stop and the consumer's thread
 * reads on through CRestSource. Scanning needs the line before, so NextLine settles rule lines
 * across block borders.
 */
#include "import/BlockScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "import/LogScanner.h"

namespace {

// Fits as long as the texts of one block stay below 4 GiB.
std::uint32_t Offset(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

// The bytes read so far that no block holds, then the source, or the
// source's failure where reading it failed.
class CBlockScan::CRestSource : public ILogSource {
 public:
  CRestSource(std::string strBytes, ILogSource& source, int nErrno)
      : m_strBytes(std::move(strBytes)), m_source(source), m_nErrno(nErrno) {}
  // Held bytes go out first, even when a failure is pending, so no line read before it is lost. A
  // call may return less than asked where the held bytes run out.
  long Read(char* pBuffer, std::size_t nCount) override {
    if (m_nPos < m_strBytes.size()) {
      const std::size_t n = std::min(nCount, m_strBytes.size() - m_nPos);
      std::memcpy(pBuffer, m_strBytes.data() + m_nPos, n);
      m_nPos += n;
      return static_cast<long>(n);
    }
    if (m_nErrno != 0) {
      // errno belongs to each thread, so the value that a worker saw has to be set again on the
      // consumer's thread.
      errno = m_nErrno;
      return -1;
    }
    return m_source.Read(pBuffer, nCount);
  }
  const std::string& GetFilePath() const override { return m_source.GetFilePath(); }

 private:
  std::string m_strBytes;
  std::size_t m_nPos = 0;
  ILogSource& m_source;
  int m_nErrno;
};

CBlockScan::CBlockScan(ILogSource& source, const CCodePage& codePage,
                       const CDateTimeValue& dtLatest, const SBlockScanOptions& options)
    : m_source(source), m_codePage(codePage), m_dtLatest(dtLatest), m_options(options) {
  // The limits must be set before the first thread starts, as the workers read them. With
  // nMaxBlocks at 0 the wait in Work could never see room for a block.
  m_options.nBlockSize = std::max<std::size_t>(m_options.nBlockSize, 1);
  m_options.nMaxBlocks = std::max<std::size_t>(m_options.nMaxBlocks, 1);
  const unsigned nWorkers = std::max(m_options.nWorkers, 1u);
  try {
    for (unsigned i = 0; i < nWorkers; ++i) m_vecWorkers.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a std::thread that was
    // not joined ends the program.
    StopWorkers();
    throw;
  }
}

CBlockScan::~CBlockScan() { StopWorkers(); }

void CBlockScan::StopWorkers() noexcept {
  {
    // Without the lock a worker could test the condition, miss the notice and then sleep for good.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_cvWorker.notify_all();
  for (std::thread& worker : m_vecWorkers) {
    if (worker.joinable()) worker.join();
  }
  // Lets a second call, as from the destructor after the log's end, find nothing to join.
  m_vecWorkers.clear();
}

void CBlockScan::ScanLine(std::string_view strLine, const CCodePage& codePage,
                          const CDateTimeValue& dtLatest, bool bAsRule,
                          std::string& strDateText, std::string& strRule, SScannedLine& line) {
  line.bHead = BuildEntryDateText(strLine, codePage, strDateText);
  line.bFuture = false;
  line.dtDate = CDateTimeValue();
  if (line.bHead) {
    line.dtDate.Parse(strDateText);
    // A date over a day past the clock is a garbled one.
    if (line.dtDate.IsValid() && dtLatest.IsEarlierThan(line.dtDate)) {
      // Tells a future date from one that could not be parsed, since both end up invalid.
      line.bFuture = true;
      line.dtDate.SetStatus(CDateTimeValue::EStatus::Invalid);
    }
  }
  line.bRule = false;
  strRule.clear();
  if (bAsRule) line.bRule = CutRuleText(strLine, codePage, strRule);
  line.strDateText = strDateText;
  line.strRule = strRule;
}

void CBlockScan::Work() {
  for (;;) {
    SBlock block;
    std::uint64_t nBlock = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cvWorker.wait(lock, [this] {
        // With nMaxBlocks 4, next read 6 and next take 2, four blocks are out, so workers wait
        // until the consumer takes one.
        return m_bStop || m_bReadEnded || m_nNextRead - m_nNextTake < m_options.nMaxBlocks;
      });
      if (m_bStop || m_bReadEnded) return;
      // A block that the consumer is done with keeps its memory for the next.
      if (!m_vecFree.empty()) {
        block = std::move(m_vecFree.back());
        m_vecFree.pop_back();
      }
      try {
        // Reading under the lock keeps block numbers in the order of the bytes and guards
        // m_strCarry.
        ReadBlock(block);
      } catch (...) {
        block.pFailure = std::current_exception();
        m_bReadEnded = true;
      }
      // A block whose read failed gets a number too, so the consumer meets the failure in its
      // turn.
      nBlock = m_nNextRead++;
    }
    if (block.eEnd != EBlockEnd::ReadOnHere && !block.pFailure) ScanBlock(block);
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_mapDone.emplace(nBlock, std::move(block));
    }
    m_cvConsumer.notify_all();
  }
}

void CBlockScan::ReadBlock(SBlock& block) {
  const std::size_t nBlockSize = m_options.nBlockSize;
  if (!block.pBytes) block.pBytes = std::make_unique_for_overwrite<char[]>(nBlockSize);
  char* pData = block.pBytes.get();
  // The carry always fits: it is what followed a line feed in a full block, so it is at least one
  // byte shorter.
  std::memcpy(pData, m_strCarry.data(), m_strCarry.size());
  std::size_t& nData = block.nBytes;
  nData = m_strCarry.size();
  m_strCarry.clear();
  while (nData < nBlockSize) {
    const long nRead = m_source.Read(pData + nData, nBlockSize - nData);
    if (nRead < 0) {
      // The consumer reads what was read and then meets the same failure.
      block.nReadErrno = errno;
      block.eEnd = EBlockEnd::ReadOnHere;
      m_bReadEnded = true;
      return;
    }
    nData += static_cast<std::size_t>(nRead);
    if (nRead == 0) {
      block.eEnd = EBlockEnd::LogEnded;
      m_bReadEnded = true;
      return;
    }
  }
  const std::size_t nLf = std::string_view(pData, nData).rfind('\n');
  if (nLf == std::string_view::npos) {
    // A line longer than a block: read on the consumer's thread.
    block.eEnd = EBlockEnd::ReadOnHere;
    m_bReadEnded = true;
    return;
  }
  const std::size_t nCut = nLf + 1;
  // With a block size of 5, "ab\ncd" leaves "ab\n" in the block and carries "cd" to the next.
  m_strCarry.assign(pData + nCut, nData - nCut);
  nData = nCut;
}

void CBlockScan::ScanBlock(SBlock& block) const {
  try {
    CLogReader reader(std::string_view(block.pBytes.get(), block.nBytes));
    std::string strLine, strDateText, strRule;
    SScannedLine scanned;
    // Only a line after a head line can be a rule line; what lies before the
    // block's first line is not known here.
    bool bAsRule = true;
    while (reader.ReadLine(strLine)) {
      ScanLine(strLine, m_codePage, m_dtLatest, bAsRule, strDateText, strRule, scanned);
      bAsRule = scanned.bHead;
      SLine line;
      line.bHead = scanned.bHead;
      line.bFuture = scanned.bFuture;
      line.bRule = scanned.bRule;
      line.dtDate = scanned.dtDate;
      // Positions are kept instead of views because strTexts may move its memory as it grows.
      line.nDateBegin = Offset(block.strTexts.size());
      line.nDateLength = Offset(strDateText.size());
      block.strTexts.append(strDateText);
      line.nRuleBegin = Offset(block.strTexts.size());
      line.nRuleLength = Offset(strRule.size());
      block.strTexts.append(strRule);
      block.vecLines.push_back(line);
    }
    // A line beginning with NUL or a 0x1A ends the import's lines here.
    if (!reader.DataEnded()) block.eEnd = EBlockEnd::LogEnded;
  } catch (...) {
    block.pFailure = std::current_exception();
  }
}

bool CBlockScan::TakeBlock() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cvConsumer.wait(lock, [this] {
    // The second part is true once reading has ended and all numbered blocks were taken; without
    // it the consumer would wait for ever.
    return m_mapDone.count(m_nNextTake) != 0 || (m_bReadEnded && m_nNextTake >= m_nNextRead);
  });
  const auto it = m_mapDone.find(m_nNextTake);
  if (it == m_mapDone.end()) return false;
  m_current.vecLines.clear();
  m_current.strTexts.clear();
  m_current.eEnd = EBlockEnd::More;
  m_current.nReadErrno = 0;
  m_current.pFailure = nullptr;
  // Clearing keeps the capacity, and the byte buffer goes along for ReadBlock to fill again.
  m_vecFree.push_back(std::move(m_current));
  m_current = std::move(it->second);
  m_mapDone.erase(it);
  ++m_nNextTake;
  lock.unlock();
  m_cvWorker.notify_all();
  m_nLine = 0;
  return true;
}

bool CBlockScan::NextLine(SScannedLine& line) {
  if (!NextScannedLine(line)) return false;
  if (!m_bAfterHead) {
    line.bRule = false;  // scanned at a block's start only for want of the line before
    line.strRule = {};
  }
  // Lives across blocks, so a head line ending one block still allows a rule line at the start of
  // the next.
  m_bAfterHead = line.bHead;
  return true;
}

bool CBlockScan::NextScannedLine(SScannedLine& line) {
  for (;;) {
    if (m_pRestReader) {
      if (!m_pRestReader->ReadLine(m_strLine)) return false;
      ScanLine(m_strLine, m_codePage, m_dtLatest, m_bAfterHead, m_strDateText, m_strRule, line);
      return true;
    }
    if (m_nLine < m_current.vecLines.size()) {
      const SLine& stored = m_current.vecLines[m_nLine++];
      line.bHead = stored.bHead;
      line.bFuture = stored.bFuture;
      line.bRule = stored.bRule;
      line.dtDate = stored.dtDate;
      line.strDateText =
          std::string_view(m_current.strTexts).substr(stored.nDateBegin, stored.nDateLength);
      line.strRule =
          std::string_view(m_current.strTexts).substr(stored.nRuleBegin, stored.nRuleLength);
      return true;
    }
    if (m_bEnded) return false;
    if (m_current.pFailure) {
      // Set before the throw, so a further call returns false and does not throw again.
      m_bEnded = true;
      std::rethrow_exception(m_current.pFailure);
    }
    if (m_current.eEnd == EBlockEnd::LogEnded || !TakeBlock()) {
      m_bEnded = true;
      StopWorkers();
      return false;
    }
    if (m_current.eEnd == EBlockEnd::ReadOnHere) {
      // The workers read nothing more; the source is the consumer's now.
      StopWorkers();
      m_pRest = std::make_unique<CRestSource>(
          std::string(m_current.pBytes.get(), m_current.nBytes), m_source,
                                              m_current.nReadErrno);
      m_pRestReader = std::make_unique<CLogReader>(*m_pRest);
    }
  }
}
