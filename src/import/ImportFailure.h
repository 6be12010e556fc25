// The ways an import fails, in one place: the exception types that the import
// layer throws, and one function that turns any of them into what the user is
// told, for the dialog and for the run without a display alike.
//
// Promises:
// - DescribeImportFailure, called inside a catch block, names the failure
//   that the block caught: its kind, the exact message for the user and the
//   reason that the engine or the system gave. Anything that is not an
//   import failure is thrown on.
// - No call throws except std::bad_alloc (and what DescribeImportFailure
//   throws on).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// The statistics database failed. The shells show m_strMessage exactly and
// end the process with exit code 255; the run without a display adds the
// engine's own reason.
class CDatabaseFailure : public std::runtime_error {
 public:
  CDatabaseFailure(const std::string& strMessage, std::string strReason);
  std::string m_strMessage;
  std::string m_strReason;
};

// The settings file cannot be read, or cannot take the mark of an import:
// nothing of the import was counted.
class CSettingsFailure : public std::runtime_error {
 public:
  explicit CSettingsFailure(const std::string& strMessage);
};

// A read of the log failed; what was counted before it is committed.
class CFileException : public std::runtime_error {
 public:
  CFileException(const std::string& strFileName, int lOsError);

  std::string m_strFileName;  // full path name of the file
  int m_lOsError;             // errno of the failed read
};

inline constexpr std::string_view kOutOfMemoryMessage = "Out of memory.";

// "An unknown error occurred while accessing <path>." for a read error.
std::string ReadErrorMessage(std::string_view strFullPath);

struct SImportFailure {
  enum class EKind { Database, Settings, ReadError, OutOfMemory };
  EKind kind = EKind::Database;
  std::string strMessage;   // exactly as the user sees it
  std::string strReason;    // the engine's or the system's words; may be empty
  std::string strFileName;  // ReadError: the log's full path
};

SImportFailure DescribeImportFailure();
