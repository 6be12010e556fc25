// CEnvironment: a snapshot of the process environment as "NAME=VALUE" entries,
// and the lookups Zelbrun needs of it (exact names, names without regard to
// letter case, the "AppData" folder). Tests build one from a list of entries,
// so nothing here depends on the real environment unless FromProcess is used.
//
// Promises:
// - A snapshot owns copies of its entries; later changes to the process
//   environment do not reach it.
// - Lookups never fail: a missing variable is std::nullopt. Entries without
//   "=" are not variables and are never found. When a name occurs more than
//   once, the first entry wins (as getenv does).
// - No call throws except std::bad_alloc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CEnvironment {
 public:
  CEnvironment() = default;
  // Entries in the form "NAME=VALUE", in the order of the environment.
  explicit CEnvironment(std::vector<std::string> vecEntries);

  // A copy of the running process's environment (environ; on Windows the
  // process's UTF-16 block in the ANSI code page).
  static CEnvironment FromProcess();

  // The value of the first variable named exactly strName.
  std::optional<std::string> Get(std::string_view strName) const;
  // The value of the first variable whose name equals strName without regard
  // to ASCII letter case.
  std::optional<std::string> GetNoCase(std::string_view strName) const;

  // The value of "AppData" (name matched without regard to case), also when
  // it is empty. When no such variable exists: on Windows an empty text; on
  // POSIX the XDG data home stands in: $XDG_DATA_HOME if it is an absolute
  // path, else $HOME/.local/share when HOME is set and not empty, else an
  // empty text.
  std::string AppDataFolder() const;

 private:
  // The system's part of AppDataFolder (Environment_<system>.cpp).
  std::string FolderWithoutAppData() const;

  std::vector<std::string> m_vecEntries;
};

// The application name taken from argv[0]: the file name without its folder
// (both "/" and "\" separate folders) and without its extension (from the
// last "." on; a name that only begins with "." keeps it, as POSIX hidden
// files do). "/usr/bin/zelbrun" gives "zelbrun", "C:\x\Zelbrun.exe" gives
// "Zelbrun". An argv[0] that ends in a separator gives an empty text.
std::string ProfileNameFromExecutable(std::string_view strArgv0);
