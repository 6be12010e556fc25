#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Environment.h"

namespace {

// A settings file larger than this is not one that Zelbrun wrote or a user
// typed; it is treated as unreadable rather than loaded into memory.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view TrimBlanks(std::string_view str) {
  while (!str.empty() && IsBlank(str.front())) str.remove_prefix(1);
  while (!str.empty() && IsBlank(str.back())) str.remove_suffix(1);
  return str;
}

// One line of the file: its bytes without the line ending, and the ending
// ("", "\n" or "\r\n").
struct Line {
  std::size_t begin = 0;
  std::size_t length = 0;
  std::size_t endingLength = 0;

  std::size_t ContentEnd() const { return begin + length; }
  std::size_t End() const { return begin + length + endingLength; }
};

std::vector<Line> SplitLines(std::string_view strText) {
  std::vector<Line> vecLines;
  std::size_t nPos = strText.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  while (nPos < strText.size()) {
    Line line;
    line.begin = nPos;
    const std::size_t nLf = strText.find('\n', nPos);
    if (nLf == std::string_view::npos) {
      line.length = strText.size() - nPos;
    } else {
      const bool bCrLf = nLf > nPos && strText[nLf - 1] == '\r';
      line.length = nLf - nPos - (bCrLf ? 1 : 0);
      line.endingLength = bCrLf ? 2 : 1;
    }
    vecLines.push_back(line);
    nPos = line.End();
  }
  return vecLines;
}

enum class LineKind { Other, Section, Value };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;        // section or value name
  std::size_t valueOffset = 0;  // where the value begins, from the line's start
};

ParsedLine ParseLine(std::string_view strLine) {
  ParsedLine parsed;
  const std::string_view strTrimmed = TrimBlanks(strLine);
  if (strTrimmed.empty() || strTrimmed.front() == ';' || strTrimmed.front() == '#') return parsed;
  if (strTrimmed.front() == '[') {
    const std::size_t nClose = strTrimmed.find(']');
    if (nClose != std::string_view::npos) {
      parsed.kind = LineKind::Section;
      parsed.name = TrimBlanks(strTrimmed.substr(1, nClose - 1));
    }
    return parsed;
  }
  const std::size_t nEquals = strLine.find('=');
  if (nEquals == std::string_view::npos) return parsed;
  parsed.name = TrimBlanks(strLine.substr(0, nEquals));
  if (parsed.name.empty()) return parsed;
  parsed.kind = LineKind::Value;
  parsed.valueOffset = nEquals + 1;
  return parsed;
}

// Where a value and its section lie in the file.
struct ValueLocation {
  std::optional<std::size_t> valueLine;  // the first value of that name
  std::size_t valueOffset = 0;
  // The line after which a new value goes: the last value line of the first
  // section of that name, or its header when it has no values.
  std::optional<std::size_t> insertAfterLine;
};

ValueLocation LocateValue(std::string_view strText, const std::vector<Line>& vecLines,
                          std::string_view strSection, std::string_view strEntry) {
  ValueLocation location;
  bool bInSection = false;
  bool bInFirstSection = false;
  for (std::size_t i = 0; i < vecLines.size(); ++i) {
    const ParsedLine parsed = ParseLine(strText.substr(vecLines[i].begin, vecLines[i].length));
    if (parsed.kind == LineKind::Section) {
      bInSection = EqualsNoCase(parsed.name, strSection);
      bInFirstSection = bInSection && !location.insertAfterLine;
      if (bInFirstSection) location.insertAfterLine = i;
    } else if (parsed.kind == LineKind::Value && bInSection) {
      if (bInFirstSection) location.insertAfterLine = i;
      if (!location.valueLine && EqualsNoCase(parsed.name, strEntry)) {
        location.valueLine = i;
        location.valueOffset = parsed.valueOffset;
      }
    }
  }
  return location;
}

struct FileContent {
  std::string text;
  bool bExists = false;
  struct stat status {};
};

std::string ErrnoText(int nError) { return std::generic_category().message(nError); }

// Reads a settings file whole. Fails (nullopt, with the reason in strReason)
// when the path cannot be opened for a reason other than not existing, is no
// regular file, cannot be read, is too large or holds a NUL byte. A missing
// file is empty content.
std::optional<FileContent> ReadSettingsFile(const std::string& strPath, std::string& strReason) {
  FileContent content;
  const int hFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) {
    // A folder on the way that is missing, or is a file, means no file.
    if (errno == ENOENT || errno == ENOTDIR) return content;
    strReason = ErrnoText(errno);
    return std::nullopt;
  }
  bool bOk = ::fstat(hFile, &content.status) == 0;
  if (!bOk) {
    strReason = ErrnoText(errno);
  } else if (S_ISDIR(content.status.st_mode)) {
    strReason = ErrnoText(EISDIR);
    bOk = false;
  } else if (!S_ISREG(content.status.st_mode)) {
    strReason = "not a regular file";
    bOk = false;
  } else if (static_cast<std::size_t>(content.status.st_size) > kMaxFileSize) {
    strReason = "larger than 1 MiB";
    bOk = false;
  }
  if (bOk) {
    char buffer[8192];
    for (;;) {
      const ssize_t nRead = ::read(hFile, buffer, sizeof buffer);
      if (nRead < 0 && errno == EINTR) continue;
      if (nRead < 0) {
        strReason = ErrnoText(errno);
        bOk = false;
        break;
      }
      if (nRead == 0) break;
      content.text.append(buffer, static_cast<std::size_t>(nRead));
      if (content.text.size() > kMaxFileSize) {
        strReason = "larger than 1 MiB";
        bOk = false;
        break;
      }
    }
  }
  ::close(hFile);
  if (bOk && content.text.find('\0') != std::string::npos) {
    strReason = "not a text file (it holds a NUL byte)";
    bOk = false;
  }
  if (!bOk) return std::nullopt;
  content.bExists = true;
  return content;
}

bool HasLineBreakOrNul(std::string_view str) {
  return str.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsWritableName(std::string_view strName) {
  return !strName.empty() && !HasLineBreakOrNul(strName) && TrimBlanks(strName) == strName;
}

bool IsWritableEntryName(std::string_view strEntry) {
  return IsWritableName(strEntry) && strEntry.find('=') == std::string_view::npos &&
         strEntry.front() != '[' && strEntry.front() != ';' && strEntry.front() != '#';
}

// The line ending that closes a last line which has none. A lone CR that
// ends it is part of its text, so it gets "\r\n": a plain LF after it would
// turn that CR into part of the line ending.
std::string_view EndingForLastLine(std::string_view strTextBefore, std::string_view strEol) {
  return !strTextBefore.empty() && strTextBefore.back() == '\r' ? "\r\n" : strEol;
}

// The file with the value set: the old bytes with only the value changed, or
// the value (and its section) added.
std::string ComposeFile(std::string_view strText, std::string_view strSection,
                        std::string_view strEntry, std::string_view strValue) {
  const std::vector<Line> vecLines = SplitLines(strText);
  std::string_view strEol = "\n";
  for (const Line& line : vecLines) {
    if (line.endingLength != 0) {
      strEol = line.endingLength == 2 ? "\r\n" : "\n";
      break;
    }
  }
  const ValueLocation location = LocateValue(strText, vecLines, strSection, strEntry);
  std::string strNew;
  strNew.reserve(strText.size() + strSection.size() + strEntry.size() + strValue.size() + 8);
  if (location.valueLine) {
    const Line& line = vecLines[*location.valueLine];
    strNew.append(strText.substr(0, line.begin + location.valueOffset));
    strNew.append(strValue);
    strNew.append(strText.substr(line.ContentEnd()));
  } else if (location.insertAfterLine) {
    const Line& line = vecLines[*location.insertAfterLine];
    strNew.append(strText.substr(0, line.End()));
    if (line.endingLength == 0) strNew.append(EndingForLastLine(strNew, strEol));
    strNew.append(strEntry).append("=").append(strValue).append(strEol);
    strNew.append(strText.substr(line.End()));
  } else {
    strNew.append(strText);
    if (!strText.empty() && strText.back() != '\n') {
      strNew.append(EndingForLastLine(strText, strEol));
    }
    strNew.append("[").append(strSection).append("]").append(strEol);
    strNew.append(strEntry).append("=").append(strValue).append(strEol);
  }
  return strNew;
}

// mkdir -p for strFolder; new folders get mode 0700.
bool MakeFolders(const std::string& strFolder, std::string& strError) {
  std::size_t nPos = 0;
  while (nPos <= strFolder.size()) {
    std::size_t nSlash = strFolder.find('/', nPos);
    if (nSlash == std::string::npos) nSlash = strFolder.size();
    if (nSlash > 0) {
      const std::string strPrefix = strFolder.substr(0, nSlash);
      if (::mkdir(strPrefix.c_str(), 0700) != 0) {
        const int nError = errno;
        struct stat status {};
        if (nError != EEXIST || ::stat(strPrefix.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
          strError = "cannot create the folder " + strPrefix + ": " +
                     ErrnoText(nError == EEXIST ? ENOTDIR : nError);
          return false;
        }
      }
    }
    nPos = nSlash + 1;
  }
  return true;
}

bool WriteAll(int hFile, std::string_view strData) {
  while (!strData.empty()) {
    const ssize_t nWritten = ::write(hFile, strData.data(), strData.size());
    if (nWritten < 0 && errno == EINTR) continue;
    if (nWritten < 0) return false;
    if (nWritten == 0) {
      errno = ENOSPC;
      return false;
    }
    strData.remove_prefix(static_cast<std::size_t>(nWritten));
  }
  return true;
}

// Locks hFile for as long as it is open, so that the clean-up of another
// process can tell a file in use from one that a killed process left.
bool LockWhileOpen(int hFile) { return ::flock(hFile, LOCK_EX | LOCK_NB) == 0; }

std::string BaseName(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Temporary files of a settings file "name" are ".name.XXXXXX" (a plain
// write) and ".name.import-N" (a write prepared for the import numbered N).
constexpr std::string_view kImportInfix = "import-";

std::optional<std::uint32_t> ImportNumberOf(std::string_view strEntry, std::string_view strPrefix) {
  if (!strEntry.starts_with(strPrefix)) return std::nullopt;
  strEntry.remove_prefix(strPrefix.size());
  if (!strEntry.starts_with(kImportInfix)) return std::nullopt;
  strEntry.remove_prefix(kImportInfix.size());
  if (strEntry.empty() || strEntry.size() > 10) return std::nullopt;
  std::uint64_t nNumber = 0;
  for (const char ch : strEntry) {
    if (ch < '0' || ch > '9') return std::nullopt;
    nNumber = nNumber * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (nNumber > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(nNumber);
}

bool IsPlainTemporary(std::string_view strEntry, std::string_view strPrefix) {
  if (!strEntry.starts_with(strPrefix) || strEntry.size() != strPrefix.size() + 6) return false;
  for (const char ch : strEntry.substr(strPrefix.size())) {
    const bool bAlnum =
        (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!bAlnum) return false;
  }
  return true;
}

// Opens strPath and locks it when no live process holds it; -1 otherwise.
int OpenIfAbandoned(const std::string& strPath) {
  const int hFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) return -1;
  struct stat status {};
  if (::fstat(hFile, &status) != 0 || !S_ISREG(status.st_mode) || !LockWhileOpen(hFile)) {
    ::close(hFile);
    return -1;
  }
  return hFile;
}

// Calls fnVisit(name) for every entry of strFolder.
template <typename Visit>
void ForEachEntry(const std::string& strFolder, Visit fnVisit) {
  DIR* pDir = ::opendir(strFolder.c_str());
  if (pDir == nullptr) return;
  std::vector<std::string> vecNames;
  while (const dirent* pEntry = ::readdir(pDir)) vecNames.emplace_back(pEntry->d_name);
  ::closedir(pDir);
  for (const std::string& strName : vecNames) fnVisit(strName);
}

// Removes the plain temporary files of strTarget that a killed process left
// behind (files that a live process is writing are locked and stay).
void RemoveLeftTemporaries(const std::string& strFolder, const std::string& strTarget) {
  const std::string strPrefix = "." + BaseName(strTarget) + ".";
  ForEachEntry(strFolder, [&](const std::string& strName) {
    if (!IsPlainTemporary(strName, strPrefix)) return;
    const std::string strPath = strFolder + "/" + strName;
    const int hFile = OpenIfAbandoned(strPath);
    if (hFile < 0) return;
    ::unlink(strPath.c_str());
    ::close(hFile);
  });
}

void SyncFolder(const std::string& strFolder) {
  // A failure cannot undo a rename that is done, so it is not reported.
  const int hFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hFolder >= 0) {
    ::fsync(hFolder);
    ::close(hFolder);
  }
}

// Writes strData to the open, empty temporary file hFile with the old file's
// mode (and owner, where we may), and syncs it.
template <typename Target>
bool FillTemporary(int hFile, std::string_view strData, const Target& old,
                   std::string& strError) {
  bool bOk = WriteAll(hFile, strData);
  if (bOk && old.bOldExists) {
    // Keep the old file's owner (possible only where we may) and its mode.
    if (old.nOldUid != ::geteuid() || old.nOldGid != ::getegid()) {
      [[maybe_unused]] const int nIgnored = ::fchown(hFile, old.nOldUid, old.nOldGid);
    }
    bOk = ::fchmod(hFile, old.nOldMode & 07777) == 0;
  } else if (bOk) {
    bOk = ::fchmod(hFile, 0600) == 0;
  }
  bOk = bOk && ::fsync(hFile) == 0;
  if (!bOk) strError = ErrnoText(errno);
  return bOk;
}

// The XDG base folder named by strVariable when it is an absolute path.
std::optional<std::string> AbsoluteVariable(const CEnvironment& environment,
                                            std::string_view strVariable) {
  std::optional<std::string> strValue = environment.Get(strVariable);
  if (strValue && !strValue->empty() && strValue->front() == '/') return strValue;
  return std::nullopt;
}

}  // namespace

CSettingsStore::CSettingsStore(std::string strFilePath) : m_strFilePath(std::move(strFilePath)) {}

std::string CSettingsStore::FilePath(const CEnvironment& environment, std::string_view strVendor,
                                     std::string_view strProfile) {
  std::string strConfigHome;
  if (std::optional<std::string> strXdg = AbsoluteVariable(environment, "XDG_CONFIG_HOME")) {
    strConfigHome = *strXdg;
  } else if (std::optional<std::string> strHome = environment.Get("HOME");
             strHome && !strHome->empty()) {
    strConfigHome = *strHome + "/.config";
  } else {
    return std::string();
  }
  if (strConfigHome.back() != '/') strConfigHome += '/';
  std::string strPath = std::move(strConfigHome);
  strPath.append(strVendor).append("/").append(strProfile).append(".conf");
  return strPath;
}

std::string CSettingsStore::GetProfileString(std::string_view strSection, std::string_view strEntry,
                                             std::string_view strDefault) const {
  if (m_strFilePath.empty()) return std::string(strDefault);
  std::string strReason;
  const std::optional<FileContent> content = ReadSettingsFile(m_strFilePath, strReason);
  if (!content) return std::string(strDefault);
  const std::vector<Line> vecLines = SplitLines(content->text);
  const ValueLocation location = LocateValue(content->text, vecLines, strSection, strEntry);
  if (!location.valueLine) return std::string(strDefault);
  const Line& line = vecLines[*location.valueLine];
  return content->text.substr(line.begin + location.valueOffset,
                              line.length - location.valueOffset);
}

std::string CSettingsStore::CheckReadable() const {
  if (m_strFilePath.empty()) return std::string();
  std::string strReason;
  if (ReadSettingsFile(m_strFilePath, strReason)) return std::string();
  return strReason;
}

bool CSettingsStore::ResolveTarget(std::string& strTarget, std::string& strFolder,
                                   std::string& strError) const {
  if (m_strFilePath.empty()) {
    strError = "no settings folder is known (HOME is not set)";
    return false;
  }
  // Write through a symbolic link to its target, so that a linked settings
  // file stays linked.
  strTarget = m_strFilePath;
  struct stat linkStatus {};
  if (::lstat(m_strFilePath.c_str(), &linkStatus) == 0) {
    if (S_ISLNK(linkStatus.st_mode)) {
      char* pszResolved = ::realpath(m_strFilePath.c_str(), nullptr);
      if (pszResolved == nullptr) {
        strError = ErrnoText(errno);
        return false;
      }
      strTarget = pszResolved;
      std::free(pszResolved);
    }
  } else if (errno != ENOENT) {
    strError = ErrnoText(errno);
    return false;
  }
  const std::size_t nSlash = strTarget.rfind('/');
  strFolder =
      nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : strTarget.substr(0, nSlash));
  return true;
}

std::optional<std::string> CSettingsStore::ComposeWrite(std::string_view strSection,
                                                        std::string_view strEntry,
                                                        std::string_view strValue,
                                                        SWriteTarget& target,
                                                        std::string& strError) const {
  if (!IsWritableName(strSection) || strSection.find(']') != std::string_view::npos ||
      !IsWritableEntryName(strEntry) || HasLineBreakOrNul(strValue)) {
    strError = "the value cannot be written in a settings file";
    return std::nullopt;
  }
  if (!ResolveTarget(target.strPath, target.strFolder, strError)) return std::nullopt;
  if (!MakeFolders(target.strFolder, strError)) return std::nullopt;
  RemoveLeftTemporaries(target.strFolder, target.strPath);
  std::string strReason;
  std::optional<FileContent> old = ReadSettingsFile(target.strPath, strReason);
  if (!old) {
    strError = strReason;
    return std::nullopt;
  }
  std::string strNew = ComposeFile(old->text, strSection, strEntry, strValue);
  target.bUnchanged = old->bExists && strNew == old->text;
  target.bOldExists = old->bExists;
  target.nOldMode = old->status.st_mode;
  target.nOldUid = old->status.st_uid;
  target.nOldGid = old->status.st_gid;
  return strNew;
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue) {
  std::string strError;
  return WriteProfileString(strSection, strEntry, strValue, strError);
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue, std::string& strError) {
  SWriteTarget target;
  const std::optional<std::string> strNew =
      ComposeWrite(strSection, strEntry, strValue, target, strError);
  if (!strNew) return false;
  if (target.bUnchanged) return true;

  std::string strTemp = target.strFolder + "/." + BaseName(target.strPath) + ".XXXXXX";
  const int hFile = ::mkostemp(strTemp.data(), O_CLOEXEC);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  LockWhileOpen(hFile);
  bool bOk = FillTemporary(hFile, *strNew, target, strError);
  if (bOk && ::rename(strTemp.c_str(), target.strPath.c_str()) != 0) {
    strError = ErrnoText(errno);
    bOk = false;
  }
  if (!bOk) ::unlink(strTemp.c_str());
  ::close(hFile);
  if (bOk) SyncFolder(target.strFolder);
  return bOk;
}

bool CSettingsStore::PrepareProfileString(std::string_view strSection, std::string_view strEntry,
                                          std::string_view strValue, std::uint32_t nNumber,
                                          std::string& strError) {
  DiscardPrepared();
  SWriteTarget target;
  const std::optional<std::string> strNew =
      ComposeWrite(strSection, strEntry, strValue, target, strError);
  if (!strNew) return false;

  const std::string strTemp = target.strFolder + "/." + BaseName(target.strPath) + "." +
                              std::string(kImportInfix) + std::to_string(nNumber);
  ::unlink(strTemp.c_str());  // one of that number left behind is stale
  const int hFile =
      ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (hFile < 0) {
    strError = ErrnoText(errno);
    return false;
  }
  LockWhileOpen(hFile);
  if (!FillTemporary(hFile, *strNew, target, strError)) {
    ::unlink(strTemp.c_str());
    ::close(hFile);
    return false;
  }
  m_prepared = SPrepared{hFile, strTemp, target.strPath, target.strFolder};
  return true;
}

bool CSettingsStore::CommitPrepared(std::string& strError) {
  if (m_prepared.hFile < 0) {
    strError = "nothing was prepared";
    return false;
  }
  const bool bOk = ::rename(m_prepared.strTemp.c_str(), m_prepared.strTarget.c_str()) == 0;
  if (bOk) {
    SyncFolder(m_prepared.strFolder);
  } else {
    // The prepared file stays: the next run finds it and decides.
    strError = ErrnoText(errno);
  }
  ::close(m_prepared.hFile);
  m_prepared = SPrepared();
  return bOk;
}

void CSettingsStore::DiscardPrepared() noexcept {
  if (m_prepared.hFile < 0) return;
  ::unlink(m_prepared.strTemp.c_str());
  ::close(m_prepared.hFile);
  m_prepared = SPrepared();
}

bool CSettingsStore::ResolveLeftPrepared(const std::function<bool(std::uint32_t)>& fnCommitted) {
  std::string strTarget, strFolder, strError;
  if (!ResolveTarget(strTarget, strFolder, strError)) return false;
  const std::string strPrefix = "." + BaseName(strTarget) + ".";
  bool bResolved = false;
  ForEachEntry(strFolder, [&](const std::string& strName) {
    const std::optional<std::uint32_t> nNumber = ImportNumberOf(strName, strPrefix);
    if (!nNumber) return;
    const std::string strPath = strFolder + "/" + strName;
    const int hFile = OpenIfAbandoned(strPath);
    if (hFile < 0) return;  // a live process is between its prepare and commit
    if (!fnCommitted(*nNumber)) {
      ::unlink(strPath.c_str());
    } else if (::rename(strPath.c_str(), strTarget.c_str()) == 0) {
      SyncFolder(strFolder);
      bResolved = true;
    }  // else it stays for a run that can put it in place
    ::close(hFile);
  });
  return bResolved;
}

CSettingsStore::~CSettingsStore() { DiscardPrepared(); }
