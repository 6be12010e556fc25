// CLockedFile: a log file opened for an import, read-only and held with no
// sharing. On Windows the open asks for share mode 0 (LockedFile_windows.cpp):
// it fails while another program has the file open, and no program can open
// it until the import has closed it. POSIX has no share modes, so the open
// takes flock(LOCK_EX | LOCK_NB) (LockedFile_posix.cpp): it fails while
// another process holds a lock on the file, and a writer that locks the file
// waits until the import has closed it.
//
// ILogSource: where the log reader takes its bytes from; CLockedFile is the
// file one, tests hand in sources that read from memory.
//
// Promises: Open returns false on any failure (missing file, a folder or
// anything else that is not a regular file, no access, a lock held elsewhere)
// and throws nothing; the file is closed by Close or the destructor. Read
// keeps errno on failure (EIO for a failed read on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ILogSource {
 public:
  virtual ~ILogSource() = default;
  // Reads up to nCount bytes into pBuffer: the number read, 0 at the end of
  // the data, -1 on a read error (errno tells which).
  virtual long Read(char* pBuffer, std::size_t nCount) = 0;
  // Reads up to nCount bytes from byte nOffset of the data into pBuffer,
  // leaving where Read goes on untouched: the number read (0 at or past the
  // end), -1 on a read error (errno tells which). The log reader reads the
  // parts of a line too long to hold in memory back this way.
  virtual long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) = 0;
  // The full path name of the data, for error messages.
  virtual const std::string& GetFilePath() const = 0;
  // The size of the data now, for a source whose ReadAt may run on several
  // threads at once (where nothing calls Read); 0 for any other, which is
  // then read in one pass.
  virtual std::uint64_t ParallelReadSize() const { return 0; }
};

class CLockedFile : public ILogSource {
 public:
  CLockedFile() = default;
  ~CLockedFile() override;
  CLockedFile(const CLockedFile&) = delete;
  CLockedFile& operator=(const CLockedFile&) = delete;

  // Opens strPath ("\" counts as "/"; a relative path resolves against the
  // current directory; on Windows a text in the ANSI code page) and locks it. Closes whatever was
  // open before.
  bool Open(std::string_view strPath);
  void Close() noexcept;
  bool IsOpen() const { return m_hFile != kNoFile; }

  long Read(char* pBuffer, std::size_t nCount) override;
  long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) override;
  // The absolute path of the file last opened (also after a failed open).
  const std::string& GetFilePath() const override { return m_strFilePath; }
  // The file's size now on POSIX, where ReadAt is pread; 0 on Windows, where
  // a read at an offset moves and puts back the handle's file pointer.
  std::uint64_t ParallelReadSize() const override;
  // Why the last Open failed ("No such file or directory", "Is a directory",
  // "Permission denied", "locked by another program", ...); empty after a
  // successful one.
  const std::string& GetOpenError() const { return m_strOpenError; }

 private:
  static constexpr std::intptr_t kNoFile = -1;
  std::intptr_t m_hFile = kNoFile;  // the system's handle of the open file
  std::string m_strFilePath;
  std::string m_strOpenError;
};
