/*
 * Opens a log under an flock and reads it through its descriptor. Open closes the old file, then
 * opens, checks and locks the new one, and sets m_hFile only when all of that has worked. Read
 * moves the descriptor's position, while ReadAt uses pread and leaves it alone. Both try again
 * after a signal interrupts them and fail with EBADF when no file is open.
 */
#include "platform/LockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/FilePath.h"

namespace {

// strPath made absolute by the current directory; no other normalisation.
std::string AbsolutePath(const std::string& strPath) {
  if (!strPath.empty() && strPath[0] == '/') return strPath;
  std::vector<char> vBuffer(PATH_MAX);
  // ERANGE means that the buffer is too small, so it doubles; after any other error the path stays
  // relative.
  while (getcwd(vBuffer.data(), vBuffer.size()) == nullptr) {
    if (errno != ERANGE) return strPath;
    vBuffer.resize(vBuffer.size() * 2);
  }
  std::string strFull(vBuffer.data());
  // The root folder already ends in a slash, so "a.log" there becomes "/a.log" and not "//a.log".
  if (strFull.empty() || strFull.back() != '/') strFull.push_back('/');
  return strFull + strPath;
}

}  // namespace

CLockedFile::~CLockedFile() { Close(); }

bool CLockedFile::Open(std::string_view strPath) {
  Close();
  m_strOpenError.clear();
  const std::string strNative = ToNativePath(strPath);
  // Set before the first return, so that messages can name a file that did not open.
  m_strFilePath = AbsolutePath(strNative);
  if (strNative.empty()) {
    m_strOpenError = "no file is named";
    return false;
  }

  // O_NONBLOCK so that a FIFO cannot hold the open up; it is turned off again.
  const int hFile = ::open(strNative.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) {
    m_strOpenError = std::generic_category().message(errno);
    return false;
  }
  struct stat status {};
  // From here on a failure clears bOk and leaves its reason in errno; the shared exit below closes
  // the descriptor.
  bool bOk = ::fstat(hFile, &status) == 0;
  if (bOk && !S_ISREG(status.st_mode)) {
    // Only a regular file is a log: a folder, FIFO or device fails the open.
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    bOk = false;
  }
  if (bOk) bOk = ::fcntl(hFile, F_SETFL, ::fcntl(hFile, F_GETFL) & ~O_NONBLOCK) == 0;
  if (bOk && ::flock(hFile, LOCK_EX | LOCK_NB) != 0) {
    bOk = false;
    if (errno == EWOULDBLOCK) {
      m_strOpenError = "locked by another program";
    }
  }
  if (!bOk) {
    // Saved because building the message and closing the file may change errno.
    const int nError = errno;
    if (m_strOpenError.empty()) {
      m_strOpenError = nError == EINVAL ? std::string("not a regular file")
                                        : std::generic_category().message(nError);
    }
    ::close(hFile);
    errno = nError;
    return false;
  }
  m_hFile = hFile;
  return true;
}

void CLockedFile::Close() noexcept {
  // Lets the destructor follow an explicit Close without closing the descriptor number twice.
  if (m_hFile == kNoFile) return;
  ::close(static_cast<int>(m_hFile));  // releases the lock
  m_hFile = kNoFile;
}

long CLockedFile::Read(char* pBuffer, std::size_t nCount) {
  if (m_hFile == kNoFile) {
    errno = EBADF;
    return -1;
  }
  for (;;) {
    const ssize_t nRead = ::read(static_cast<int>(m_hFile), pBuffer, nCount);
    if (nRead >= 0) return static_cast<long>(nRead);
    if (errno != EINTR) return -1;
  }
}

long CLockedFile::ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) {
  if (m_hFile == kNoFile) {
    errno = EBADF;
    return -1;
  }
  // No file reaches past what off_t can hold, so this counts as the end; the cast could turn the
  // offset negative, and pread would report an error.
  if (nOffset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t nRead =
        ::pread(static_cast<int>(m_hFile), pBuffer, nCount, static_cast<off_t>(nOffset));
    if (nRead >= 0) return static_cast<long>(nRead);
    if (errno != EINTR) return -1;
  }
}

std::uint64_t CLockedFile::ParallelReadSize() const {
  struct stat status {};
  // The size is asked anew at each call, so it follows a file that grows.
  if (m_hFile == kNoFile || ::fstat(static_cast<int>(m_hFile), &status) != 0) return 0;
  return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}
