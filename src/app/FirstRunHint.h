// What the run without a display says when the statistics database cannot be
// opened: the message keeps its exact text, with the path in the system's
// own separators, and a line after the engine's reason says what to create
// when that is the likely cause (a first run). No wx in here; no call throws
// except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

// "Cannot open statistics database '<path>'.\nProgram will abort" with the
// path as the system writes it ("\" as "/" on POSIX); a server URI masked.
std::string DatabaseOpenMessage(std::string_view strDatabasePath);

// The hint line, or empty when there is nothing to suggest:
// - no settings file: which file to create, with which values, and how the
//   table script (strDataDir/hitbook.sql) makes the database;
// - a settings file, but an SQLite database file that does not exist: how the
//   table script makes it.
std::string FirstRunHint(std::string_view strSettingsPath, bool bSettingsFileExists,
                         std::string_view strDatabasePath, std::string_view strDataDir);

// FirstRunHint for this run: whether the settings file exists is looked up,
// and the table script is the one this build installs.
std::string FirstRunHintFor(const std::string& strSettingsPath, const std::string& strDatabasePath);

// strText as one shell word: unchanged when it needs no quotes, else in
// single quotes.
std::string ShellWord(std::string_view strText);
