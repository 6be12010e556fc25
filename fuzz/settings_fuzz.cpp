// Takes arbitrary bytes as a settings file and checks what CSettingsStore
// promises about it: a file that is not text is neither read nor written; in
// any other file a write changes only the one value (or inserts it as one
// block of bytes), reads back as written, and leaves the other values alone.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefault = "\x01<default>";
constexpr std::string_view kNewValue = " 27. Sep 2005  20:52:29 =x";

void Check(bool bCondition) {
  if (!bCondition) __builtin_trap();
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, std::string_view strBytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
  Check(file.good());
}

// A folder of our own for the whole run, in memory where the system has one.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string strTemplate = (base / "zelbrun_settings_fuzz_XXXXXX").string();
    Check(::mkdtemp(strTemplate.data()) != nullptr);
    return fs::path(strTemplate);
  }();
  static const bool bCleanUp = [] {
    std::atexit([] {
      std::error_code error;
      fs::remove_all(WorkFolder(), error);
    });
    return true;
  }();
  (void)bCleanUp;
  return folder;
}

std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

std::size_t CommonSuffix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  const std::string strOld(reinterpret_cast<const char*>(pData), nSize);
  const fs::path path = WorkFolder() / "zelbrun.conf";
  WriteBytes(path, strOld);
  CSettingsStore store(path.string());

  const std::string strBefore = store.GetProfileString("settings", "LASTDATE", kDefault);
  const bool bExisted = store.GetProfileString("Settings", "LastDate", "") == strBefore;
  const std::string strOtherBefore = store.GetProfileString("Settings", "SievraLogPath", kDefault);
  const std::string strOtherSectionBefore = store.GetProfileString("Other", "LastDate", kDefault);
  Check(ReadBytes(path) == strOld);  // reading changes nothing

  const bool bText = nSize <= (1u << 20) && strOld.find('\0') == std::string::npos;
  const bool bWritten = store.WriteProfileString("Settings", "LastDate", kNewValue);
  const std::string strNew = ReadBytes(path);
  if (!bText) {
    Check(!bExisted);
    Check(!bWritten);
    Check(strNew == strOld);
    return 0;
  }
  Check(bWritten);
  Check(store.GetProfileString("Settings", "LastDate", kDefault) == kNewValue);
  Check(store.GetProfileString("Settings", "SievraLogPath", kDefault) == strOtherBefore);
  Check(store.GetProfileString("Other", "LastDate", kDefault) == strOtherSectionBefore);

  const std::size_t nPrefix = CommonPrefix(strOld, strNew);
  const std::size_t nSuffix = CommonSuffix(strOld, strNew);
  if (bExisted) {
    // Replaced in place: only the old value's bytes differ.
    Check(strNew.size() == strOld.size() - strBefore.size() + kNewValue.size());
    Check(nPrefix + nSuffix >= strOld.size() - strBefore.size());
  } else {
    // Inserted: the old file is the new one with one block of bytes taken out.
    Check(strNew.size() > strOld.size());
    Check(nPrefix + nSuffix >= strOld.size());
  }

  // Writing the same value again changes nothing.
  Check(store.WriteProfileString("Settings", "LastDate", kNewValue));
  Check(ReadBytes(path) == strNew);
  return 0;
}
