// Test support (header only, never part of the library): a log source that
// gives bytes from memory, at most nChunk per Read, and then, where nError is
// set, fails with that errno instead of reporting the end (ReadAt, too). ReadAt
// may run on several threads at once.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/LockedFile.h"

namespace zelbrun_test {

class CMemoryLogSource : public ILogSource {
 public:
  explicit CMemoryLogSource(std::string strData,
                            std::size_t nChunk = std::numeric_limits<std::size_t>::max(),
                            int nError = 0, std::string strPath = "/var/log/sievra.log")
      : m_strData(std::move(strData)),
        m_nChunk(nChunk),
        m_nError(nError),
        m_strPath(std::move(strPath)) {}

  long Read(char* pBuffer, std::size_t nCount) override {
    ++m_nReads;
    m_nLargestRequest = std::max(m_nLargestRequest, nCount);
    if (m_nPos == m_strData.size() && m_nError != 0) {
      errno = m_nError;
      return -1;
    }
    const std::size_t n = std::min({nCount, m_nChunk, m_strData.size() - m_nPos});
    std::memcpy(pBuffer, m_strData.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) override {
    if (nOffset >= m_strData.size() && m_nError != 0) {
      errno = m_nError;
      return -1;
    }
    if (nOffset >= m_strData.size()) return 0;
    const auto nFrom = static_cast<std::size_t>(nOffset);
    const std::size_t n = std::min({nCount, m_nChunk, m_strData.size() - nFrom});
    std::memcpy(pBuffer, m_strData.data() + nFrom, n);
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }
  std::uint64_t ParallelReadSize() const override { return m_bParallel ? m_strData.size() : 0; }

  bool m_bParallel = false;  // whether the import may read it on two threads
  int m_nReads = 0;
  std::size_t m_nLargestRequest = 0;

 private:
  std::string m_strData;
  std::size_t m_nChunk;
  int m_nError;
  std::string m_strPath;
  std::size_t m_nPos = 0;
};

}  // namespace zelbrun_test
