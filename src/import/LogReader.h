// CLogReader: reads a filter log line by line with the line semantics of a
// text-mode stream:
// - CR LF reads as LF; a CR not followed by LF stays in the text, also as the
//   last byte; a byte 0x1A ends the data for good.
// - A line is read in steps of at most 128 bytes (counted after CR LF -> LF)
//   up to its LF. A NUL cuts the line: the rest of that 128-byte step is
//   dropped, and what lies past the step comes back as a line of its own.
// - Lines come without their LF; an empty line reads as an empty line; a last
//   line without LF is read; a line that begins with NUL reads as the end.
//
// The bytes come from an ILogSource (platform/LockedFile.h), read through one
// large buffer. The reader keeps a reference to the source, which must outlive
// it.
//
// Memory: a line longer than the held limit (1 MiB) comes cut: the string
// holds its first bytes, and LineIsCut, LineOffset and LineLength tell where
// the whole text lies in the source (a line's text is always one run of the
// source's bytes), so that the caller can read back what it needs of it.
// A line without a line end of any length is read in bounded memory.
//
// Failure: a read error of the source throws CFileException, carrying the
// source's full path name and errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "import/ImportFailure.h"
#include "platform/LockedFile.h"

class CLogReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
  static constexpr std::size_t kDefaultHeldLimit = 1024 * 1024;

  // nBufferSize and nHeldLimit are for tests that need small ones; at least
  // 2 and 1 are used.
  explicit CLogReader(ILogSource& source, std::size_t nBufferSize = kDefaultBufferSize,
                      std::size_t nHeldLimit = kDefaultHeldLimit);
  CLogReader(const CLogReader&) = delete;
  CLogReader& operator=(const CLogReader&) = delete;

  // Reads the next line into strLine (its capacity is reused). Returns false
  // at the end of the data, and also for a line that begins with NUL (a
  // later call goes on after the 128-byte step that held the NUL; an import
  // stops at the first false).
  // Throws CFileException on a read error.
  bool ReadLine(std::string& strLine);
  // The same, without a copy where it can: line views the buffer (valid up
  // to the next call) or, for a line read in steps, strSpare.
  bool ReadLine(std::string_view& line, std::string& strSpare);

  // The line that the last ReadLine gave: whether it is longer than the held
  // limit (strLine holds its first bytes only), where its text begins in the
  // source and how long it is.
  bool LineIsCut() const { return m_nLineLength > m_nHeldLimit; }
  std::uint64_t LineOffset() const { return m_nLineOffset; }
  std::uint64_t LineLength() const { return m_nLineLength; }

  // Where the next line begins in the source. Reading on from there with a
  // new reader gives the same lines as this one would.
  std::uint64_t Position() const { return m_nBufferOffset + m_nBegin; }
  // True when every byte of the source has been read and no 0x1A ended the
  // data before them.
  bool AtDataEnd() const { return m_bSourceEnd && m_nBegin == m_nEnd && !m_bStreamEnd; }
  // For a source whose end is set after reading began: from here on it ends
  // at nOffset, which is not before Position(). Bytes beyond it that were
  // read already are dropped; the lines read on are those of a reader whose
  // source ended there from the start.
  void EndAt(std::uint64_t nOffset) {
    if (nOffset - m_nBufferOffset < m_nEnd)
      m_nEnd = static_cast<std::size_t>(nOffset - m_nBufferOffset);
  }

 private:
  // The line read in 128-byte steps, one translated byte at a time: for the
  // rare lines holding a lone CR, NUL or 0x1A, or with no LF in the buffer.
  bool ReadLineInSteps(std::string& strLine);
  // Adds nCount bytes of text to the line, holding them up to the limit.
  void AppendText(std::string& strLine, const char* pText, std::size_t nCount);
  // The next byte of the translated stream, or -1 at its end.
  int NextByte();
  // Moves the unread bytes to the front of the buffer and reads more behind
  // them. False when the source is at its end or the buffer is full.
  bool Fill();

  ILogSource& m_source;
  std::unique_ptr<char[]> m_pBuffer;
  std::size_t m_nCapacity;
  std::size_t m_nHeldLimit;
  std::uint64_t m_nBufferOffset = 0;  // where the buffer's first byte lies in the source
  std::uint64_t m_nLineOffset = 0;
  std::uint64_t m_nLineLength = 0;
  std::size_t m_nBegin = 0;   // first unread byte
  std::size_t m_nEnd = 0;     // end of the bytes read
  bool m_bSourceEnd = false;  // the source has reported its end
  bool m_bStreamEnd = false;  // 0x1A seen: nothing more is read
};
