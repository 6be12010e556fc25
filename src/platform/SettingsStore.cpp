#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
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

// Reads a settings file whole. Fails (nullopt) when the path cannot be opened
// for a reason other than not existing, is no regular file, cannot be read,
// is too large or holds a NUL byte. A missing file is empty content.
std::optional<FileContent> ReadSettingsFile(const std::string& strPath) {
  FileContent content;
  const int hFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (hFile < 0) {
    if (errno == ENOENT) return content;
    return std::nullopt;
  }
  bool bOk = ::fstat(hFile, &content.status) == 0 && S_ISREG(content.status.st_mode) &&
             static_cast<std::size_t>(content.status.st_size) <= kMaxFileSize;
  if (bOk) {
    char buffer[8192];
    for (;;) {
      const ssize_t nRead = ::read(hFile, buffer, sizeof buffer);
      if (nRead < 0 && errno == EINTR) continue;
      if (nRead < 0) {
        bOk = false;
        break;
      }
      if (nRead == 0) break;
      content.text.append(buffer, static_cast<std::size_t>(nRead));
      if (content.text.size() > kMaxFileSize) {
        bOk = false;
        break;
      }
    }
  }
  ::close(hFile);
  if (!bOk || content.text.find('\0') != std::string::npos) return std::nullopt;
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
bool MakeFolders(const std::string& strFolder) {
  std::size_t nPos = 0;
  while (nPos <= strFolder.size()) {
    std::size_t nSlash = strFolder.find('/', nPos);
    if (nSlash == std::string::npos) nSlash = strFolder.size();
    if (nSlash > 0) {
      const std::string strPrefix = strFolder.substr(0, nSlash);
      if (::mkdir(strPrefix.c_str(), 0700) != 0) {
        struct stat status {};
        if (errno != EEXIST || ::stat(strPrefix.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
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
    if (nWritten <= 0) return false;
    strData.remove_prefix(static_cast<std::size_t>(nWritten));
  }
  return true;
}

// Writes strData to a new file in strFolder, syncs it and renames it to
// strTarget; the folder is then synced too. On failure the temporary file is
// removed and strTarget is untouched.
bool ReplaceFile(const std::string& strFolder, const std::string& strTarget,
                 std::string_view strData, const FileContent& old) {
  const std::size_t nSlash = strTarget.rfind('/');
  const std::string strBase =
      nSlash == std::string::npos ? strTarget : strTarget.substr(nSlash + 1);
  std::string strTemp = strFolder + "/." + strBase + ".XXXXXX";
  const int hFile = ::mkostemp(strTemp.data(), O_CLOEXEC);
  if (hFile < 0) return false;
  bool bOk = WriteAll(hFile, strData);
  if (bOk && old.bExists) {
    // Keep the old file's owner (possible only where we may) and its mode.
    if (old.status.st_uid != ::geteuid() || old.status.st_gid != ::getegid()) {
      [[maybe_unused]] const int nIgnored = ::fchown(hFile, old.status.st_uid, old.status.st_gid);
    }
    bOk = ::fchmod(hFile, old.status.st_mode & 07777) == 0;
  } else if (bOk) {
    bOk = ::fchmod(hFile, 0600) == 0;
  }
  bOk = bOk && ::fsync(hFile) == 0;
  bOk = (::close(hFile) == 0) && bOk;
  bOk = bOk && ::rename(strTemp.c_str(), strTarget.c_str()) == 0;
  if (!bOk) {
    ::unlink(strTemp.c_str());
    return false;
  }
  // The rename is done; syncing the folder makes it survive a crash. Its
  // failure cannot undo the rename, so it is not reported.
  const int hFolder = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (hFolder >= 0) {
    ::fsync(hFolder);
    ::close(hFolder);
  }
  return true;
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
  const std::optional<FileContent> content = ReadSettingsFile(m_strFilePath);
  if (!content) return std::string(strDefault);
  const std::vector<Line> vecLines = SplitLines(content->text);
  const ValueLocation location = LocateValue(content->text, vecLines, strSection, strEntry);
  if (!location.valueLine) return std::string(strDefault);
  const Line& line = vecLines[*location.valueLine];
  return content->text.substr(line.begin + location.valueOffset,
                              line.length - location.valueOffset);
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue) {
  if (m_strFilePath.empty() || !IsWritableName(strSection) ||
      strSection.find(']') != std::string_view::npos || !IsWritableEntryName(strEntry) ||
      HasLineBreakOrNul(strValue)) {
    return false;
  }
  // Write through a symbolic link to its target, so that a linked settings
  // file stays linked.
  std::string strTarget = m_strFilePath;
  struct stat linkStatus {};
  if (::lstat(m_strFilePath.c_str(), &linkStatus) == 0) {
    if (S_ISLNK(linkStatus.st_mode)) {
      char* pszResolved = ::realpath(m_strFilePath.c_str(), nullptr);
      if (pszResolved == nullptr) return false;
      strTarget = pszResolved;
      std::free(pszResolved);
    }
  } else if (errno != ENOENT) {
    return false;
  }
  const std::size_t nSlash = strTarget.rfind('/');
  const std::string strFolder =
      nSlash == std::string::npos ? "." : (nSlash == 0 ? "/" : strTarget.substr(0, nSlash));
  if (!MakeFolders(strFolder)) return false;

  const std::optional<FileContent> old = ReadSettingsFile(strTarget);
  if (!old) return false;
  std::string strNew = ComposeFile(old->text, strSection, strEntry, strValue);
  if (old->bExists && strNew == old->text) return true;
  return ReplaceFile(strFolder, strTarget, strNew, *old);
}
