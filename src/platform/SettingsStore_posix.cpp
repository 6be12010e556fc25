/*
 * Reads and writes single settings by working on the whole text of the file. A read loads the file
 * anew and searches it; a write builds a complete new text in ComposeWrite and hands it to m_file,
 * either at once through Replace or in two steps through Prepare and CommitPrepared. No settings
 * text is kept between calls, so a read sees what other processes have written since. The file
 * work, the lock and the state of a prepared write belong to m_file.
 */
#include <optional>
#include <utility>

#include "platform/Environment.h"
#include "platform/IniText.h"
#include "platform/SettingsStore.h"

namespace {

// A settings file larger than this is not one that Zelbrun wrote or a user
// typed; it is treated as unreadable rather than loaded into memory.
constexpr std::size_t kMaxFileSize = 1 << 20;

// The XDG base folder named by strVariable when it is an absolute path.
std::optional<std::string> AbsoluteVariable(const CEnvironment& environment,
                                            std::string_view strVariable) {
  std::optional<std::string> strValue = environment.Get(strVariable);
  // The test for empty must stand before front(), which is undefined on an empty string. A
  // relative value such as "cfg" is dropped like an unset one, so FilePath goes on to HOME.
  if (strValue && !strValue->empty() && strValue->front() == '/') return strValue;
  return std::nullopt;
}

}  // namespace

// The path is copied before it is moved, because m_strFilePath is declared ahead of m_file and
// members are built in that order. With the declarations swapped, the copy would be taken from a
// moved-from string.
CSettingsStore::CSettingsStore(std::string strFilePath)
    : m_strFilePath(strFilePath), m_file(std::move(strFilePath)) {}

CSettingsStore::~CSettingsStore() = default;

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
  // back() needs a non-empty string, and both branches above give one. "/cfg" gets its slash here
  // and "/cfg/" stays as it is, so both end as "/cfg/Zelbrun/zelbrun.conf".
  if (strConfigHome.back() != '/') strConfigHome += '/';
  std::string strPath = std::move(strConfigHome);
  strPath.append(strVendor).append("/").append(strProfile).append(".conf");
  return strPath;
}

bool CSettingsStore::ReadText(std::string& strText, std::string& strReason) const {
  // Only Failed stops here. A missing file passes as empty text, which lets a first write start
  // from nothing.
  if (m_file.Read(kMaxFileSize, strText, strReason) == CDurableFile::ERead::Failed) return false;
  if (strText.find('\0') != std::string::npos) {
    strReason = "not a text file (it holds a NUL byte)";
    return false;
  }
  return true;
}

std::string CSettingsStore::GetProfileString(std::string_view strSection, std::string_view strEntry,
                                             std::string_view strDefault) const {
  std::string strText, strReason;
  if (!ReadText(strText, strReason)) return std::string(strDefault);
  std::optional<std::string> strValue = FindIniValue(strText, strSection, strEntry);
  return strValue ? std::move(*strValue) : std::string(strDefault);
}

std::string CSettingsStore::CheckReadable() const {
  std::string strText, strReason;
  return ReadText(strText, strReason) ? std::string() : strReason;
}

std::optional<std::string> CSettingsStore::FileText() const {
  std::string strText, strReason;
  // ReadText would not do here, since it lets a missing file pass. Asking for Ok keeps "no file"
  // apart from an empty file, which gives an empty string.
  if (m_file.Read(kMaxFileSize, strText, strReason) != CDurableFile::ERead::Ok ||
      strText.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return strText;
}

std::optional<std::string> CSettingsStore::ComposeWrite(std::string_view strSection,
                                                        const std::vector<SValue>& vecValues,
                                                        std::string& strOld,
                                                        std::string& strError) const {
  // Every value is checked before the file is read, so one bad value refuses the whole set.
  for (const SValue& value : vecValues) {
    if (!CanHoldIniValue(strSection, value.strEntry, value.strValue)) {
      strError = "the value cannot be written in a settings file";
      return std::nullopt;
    }
  }
  if (!ReadText(strOld, strError)) return std::nullopt;
  std::string strNew = strOld;
  // Each round builds on the result of the one before; starting from strOld each time would keep
  // only the last value.
  for (const SValue& value : vecValues) {
    strNew = SetIniValue(strNew, strSection, value.strEntry, value.strValue);
  }
  return strNew;
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue) {
  std::string strError;
  return WriteProfileString(strSection, strEntry, strValue, strError);
}

bool CSettingsStore::WriteProfileString(std::string_view strSection, std::string_view strEntry,
                                        std::string_view strValue, std::string& strError) {
  std::string strOld;
  const std::optional<std::string> strNew =
      ComposeWrite(strSection, {{strEntry, strValue}}, strOld, strError);
  if (!strNew) return false;
  if (*strNew == strOld) return true;  // the file holds that value already
  return m_file.Replace(*strNew, strError);
}

bool CSettingsStore::PrepareProfileString(std::string_view strSection, std::string_view strEntry,
                                          std::string_view strValue, std::uint64_t nNumber,
                                          std::string& strError) {
  return PrepareProfileStrings(strSection, {{strEntry, strValue}}, nNumber, strError);
}

bool CSettingsStore::PrepareProfileStrings(std::string_view strSection,
                                           const std::vector<SValue>& vecValues,
                                           std::uint64_t nNumber, std::string& strError) {
  // The earlier prepared write goes first, so when ComposeWrite fails below nothing old is left
  // for CommitPrepared to put in place.
  m_file.DiscardPrepared();
  std::string strOld;
  const std::optional<std::string> strNew = ComposeWrite(strSection, vecValues, strOld, strError);
  // Unlike WriteProfileString, this prepares an unchanged text too, so the numbered file exists
  // for the commit that follows.
  return strNew && m_file.Prepare(*strNew, nNumber, strError);
}

bool CSettingsStore::CommitPrepared(std::string& strError) {
  return m_file.CommitPrepared(strError);
}

void CSettingsStore::DiscardPrepared() noexcept { m_file.DiscardPrepared(); }

void CSettingsStore::LeavePrepared() noexcept { m_file.LeavePrepared(); }

bool CSettingsStore::ResolveLeftPrepared(const std::function<bool(std::uint64_t)>& fnCommitted) {
  return m_file.ResolveAbandoned(fnCommitted);
}

bool CSettingsStore::LockProfile(std::string& strError) { return m_file.HoldLock(strError); }

void CSettingsStore::UnlockProfile() noexcept { m_file.ReleaseLock(); }
