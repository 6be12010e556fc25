// CLongLine: a log line too long to hold in memory (CLogReader hands it over
// cut), searched in windows of bounded size read back from its source.
//
// Promises: Find, FindLast and the cuts below give exactly what CCodePage's
// searches and LogScanner.h's cuts give on the whole line held in memory,
// in every code page; memory stays at one window (plus the texts cut out,
// which the caller keeps). A read error, or a source that ends before the
// line does, throws CFileException with the source's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/LockedFile.h"

class CLongLine {
 public:
  static constexpr std::uint64_t npos = ~std::uint64_t{0};
  static constexpr std::size_t kDefaultWindowSize = 1024 * 1024;

  // The line's text is nLength bytes from nOffset of source. nWindowSize is
  // for tests that need small windows; at least 1 is used.
  CLongLine(ILogSource& source, const CCodePage& codePage, std::uint64_t nOffset,
            std::uint64_t nLength, std::size_t nWindowSize = kDefaultWindowSize);

  std::uint64_t Size() const { return m_nLength; }
  const CCodePage& GetCodePage() const { return m_codePage; }
  // The first pattern at or after nFrom that begins on a character
  // boundary, characters counted from nFrom; npos when there is none.
  std::uint64_t Find(std::string_view pattern, std::uint64_t nFrom = 0) const;
  // The last one-byte character ch in [nFrom, nTo) on a character boundary,
  // characters counted from nFrom; npos when there is none.
  std::uint64_t FindLast(char ch, std::uint64_t nFrom, std::uint64_t nTo) const;
  // Bytes [nFrom, nFrom + nCount) of the line, as far as the line goes.
  std::string Text(std::uint64_t nFrom, std::uint64_t nCount) const;

 private:
  // Reads bytes [nFrom, nFrom + nCount) of the line (within it) into strText.
  void Read(std::uint64_t nFrom, std::size_t nCount, std::string& strText) const;

  ILogSource& m_source;
  CCodePage m_codePage;
  std::uint64_t m_nOffset;
  std::uint64_t m_nLength;
  std::size_t m_nWindowSize;
};

// BuildEntryDateText and CutRuleText (LogScanner.h) for a long line.
bool BuildEntryDateText(const CLongLine& line, std::string& strDateText);
bool CutRuleText(const CLongLine& line, std::string& strRule);
