#include "platform/IniText.h"

#include <vector>

#include "platform/AsciiCase.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view TrimBlanks(std::string_view str) {
  while (!str.empty() && IsBlankOrTab(str.front())) str.remove_prefix(1);
  while (!str.empty() && IsBlankOrTab(str.back())) str.remove_suffix(1);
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

// The text with the value set: the old bytes with only the value changed, or
// the value (and its section) added.
std::string ComposeText(std::string_view strText, std::string_view strSection,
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

}  // namespace

std::optional<std::string> FindIniValue(std::string_view strText, std::string_view strSection,
                                        std::string_view strEntry) {
  const std::vector<Line> vecLines = SplitLines(strText);
  const ValueLocation location = LocateValue(strText, vecLines, strSection, strEntry);
  if (!location.valueLine) return std::nullopt;
  const Line& line = vecLines[*location.valueLine];
  return std::string(strText.substr(line.begin + location.valueOffset,
                                    line.length - location.valueOffset));
}

bool CanHoldIniValue(std::string_view strSection, std::string_view strEntry,
                     std::string_view strValue) {
  return IsWritableName(strSection) && strSection.find(']') == std::string_view::npos &&
         IsWritableEntryName(strEntry) && !HasLineBreakOrNul(strValue);
}

std::string SetIniValue(std::string_view strText, std::string_view strSection,
                        std::string_view strEntry, std::string_view strValue) {
  return ComposeText(strText, strSection, strEntry, strValue);
}
