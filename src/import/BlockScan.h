// CBlockScan: the lines of a filter log, read and scanned on worker threads
// in blocks, handed to one consumer in log order. A block is cut behind an LF
// (in the translated stream an LF always ends a line, so every block starts
// at a line's start) and read by its own CLogReader, so each line is what the
// one-pass reader gives. Each line comes as an SScannedLine: what it holds
// read as a head line (date text and the date it parses to) and, for a line
// after a head line, read as a rule line (the rule text), since what came
// before decides which of the two it is; the consumer decides that.
//
// Promises:
// - Lines come in log order, exactly as CLogReader reads them, up to the
//   first line that ends an import (a line beginning with NUL, a 0x1A) or the
//   end of the data; what the workers read past that end is never given,
//   nor a read error there. At most nMaxBlocks blocks of nBlockSize bytes
//   (and their scans) are read ahead of the consumer.
// - Where no LF lies within nBlockSize bytes (a long line) or the source
//   fails, the worker threads stop and the rest of the log is read on the
//   consumer's thread by one CLogReader over the bytes read so far and then
//   the source (or the source's failure), so that a read error throws
//   CFileException exactly after the lines that the one pass gives before it.
// - ScanLine is the one scan of a line, shared with the consumer's thread.
// - Exceptions of the workers (std::bad_alloc) are thrown by NextLine in log
//   order. The destructor stops and joins the workers; it never throws.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "datetime/DateTimeValue.h"
#include "import/LogReader.h"
#include "platform/CodePage.h"

// One line as both kinds of line.
struct SScannedLine {
  bool bHead = false;        // holds the marker: strDateText and dtDate are set
  bool bFuture = false;      // a head line dated more than a day after the clock
  bool bRule = false;        // after a head line, holds a rule text: strRule is set
  CDateTimeValue dtDate;     // the parsed date; invalid when unreadable or in the future
  std::string_view strDateText;
  std::string_view strRule;
};

struct SBlockScanOptions {
  std::size_t nBlockSize = 1024 * 1024;
  std::size_t nMaxBlocks = 4;  // blocks read ahead of the consumer
  unsigned nWorkers = 2;
};

class CBlockScan {
 public:
  CBlockScan(ILogSource& source, const CCodePage& codePage, const CDateTimeValue& dtLatest,
             const SBlockScanOptions& options);
  ~CBlockScan();
  CBlockScan(const CBlockScan&) = delete;
  CBlockScan& operator=(const CBlockScan&) = delete;

  // The next line; false at the end of the import's lines. The views in line
  // stay valid until the next call. Throws CFileException, std::bad_alloc.
  bool NextLine(SScannedLine& line);

  // Scans strLine as a head line and, with bAsRule, as a rule line. The
  // views point into strDateText and strRule, whose capacity is reused.
  static void ScanLine(std::string_view strLine, const CCodePage& codePage,
                       const CDateTimeValue& dtLatest, bool bAsRule, std::string& strDateText,
                       std::string& strRule, SScannedLine& line);

 private:
  struct SLine {
    std::uint32_t nDateBegin = 0;
    std::uint32_t nDateLength = 0;
    std::uint32_t nRuleBegin = 0;
    std::uint32_t nRuleLength = 0;
    CDateTimeValue dtDate;
    bool bHead = false;
    bool bFuture = false;
    bool bRule = false;
  };
  // How a block ends the lines of the import.
  enum class EBlockEnd {
    More,        // the next block follows
    LogEnded,    // the import's lines end with this block
    ReadOnHere,  // the rest is read on the consumer's thread
  };
  struct SBlock {
    std::unique_ptr<char[]> pBytes;  // the raw bytes: room for nBlockSize
    std::size_t nBytes = 0;
    std::vector<SLine> vecLines;
    std::string strTexts;           // date and rule texts of the lines
    EBlockEnd eEnd = EBlockEnd::More;
    int nReadErrno = 0;             // ReadOnHere: the source failed with this errno
    std::exception_ptr pFailure;    // thrown by the scan, after its lines
  };
  class CRestSource;

  // NextLine before the rule text of a line after no head line is cleared.
  bool NextScannedLine(SScannedLine& line);
  void Work();
  void StopWorkers() noexcept;
  // Reads the next raw block (under m_mutex): cut behind its last LF, or the
  // last block.
  void ReadBlock(SBlock& block);
  void ScanBlock(SBlock& block) const;
  // Takes the next block in log order into m_current; false when there is
  // none.
  bool TakeBlock();

  ILogSource& m_source;
  CCodePage m_codePage;
  CDateTimeValue m_dtLatest;
  SBlockScanOptions m_options;

  std::mutex m_mutex;
  std::condition_variable m_cvWorker;    // a block was taken or the scan stops
  std::condition_variable m_cvConsumer;  // a block is scanned
  std::map<std::uint64_t, SBlock> m_mapDone;
  std::vector<SBlock> m_vecFree;   // blocks done with, their memory kept
  std::uint64_t m_nNextRead = 0;   // number of the next block to read
  std::uint64_t m_nNextTake = 0;   // number of the next block for the consumer
  std::string m_strCarry;          // read bytes behind the last LF of the last block
  bool m_bReadEnded = false;       // the last block is read
  bool m_bStop = false;
  std::vector<std::thread> m_vecWorkers;

  // The consumer's side.
  SBlock m_current;
  std::size_t m_nLine = 0;
  bool m_bEnded = false;
  bool m_bAfterHead = false;  // the last line given was a head line
  std::unique_ptr<CRestSource> m_pRest;
  std::unique_ptr<CLogReader> m_pRestReader;
  std::string m_strLine;
  std::string m_strDateText;
  std::string m_strRule;
};
