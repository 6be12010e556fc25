// Zelbrun's settings, for both programs: where they live (the vendor key and
// the program's profile), and the three values that the import keeps there:
// where the filter log and the statistics database lie, and the processing
// mark, the date up to which the log has been counted.
//
// Promises:
// - SettingsLocation is the one place that builds the settings' location.
// - ReadZelbrunSettings always fills all three values: what the settings
//   hold, else the defaults. A stored mark text that does not parse leaves
//   the mark invalid (SetFromFields(0, 0, 0, 0, 0, 0) is tried and fails).
// - The mark text is written in the "C" locale whatever the process locale
//   is: "27. Sep 2005  20:52:29" (22 characters), or "Invalid DateTime" for an
//   invalid mark.
// - No call throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

#include "datetime/DateTimeValue.h"

class CEnvironment;
class CSettingsStore;

// The vendor key below which every profile's settings lie, and the profile
// of the importer (its program name), which the report reads too.
inline constexpr std::string_view kVendorKey = "Zelbrun";
inline constexpr std::string_view kImporterProfile = "zelbrun";

inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kSievraLogPathEntry = "SievraLogPath";
inline constexpr std::string_view kDatabasePathEntry = "DatabasePath";
inline constexpr std::string_view kLastDateEntry = "LastDate";
// The mark when the settings hold none (two blanks before the time).
inline constexpr std::string_view kDefaultLastDate = "01 Jan 1900  00:00:00";
inline constexpr const char* kMarkPattern = "%d. %b %Y  %H:%M:%S";

// AppData, then "\" unless it already ends in "\" or "/" (an empty value gets
// one), then "SpamPal\plugins\sievra\".
std::string DefaultSievraFolder(const CEnvironment& environment);

// The settings of the program strProgramName (its profile): on POSIX the
// file $XDG_CONFIG_HOME/Zelbrun/<name>.conf, on Windows the key
// HKEY_CURRENT_USER\Software\Zelbrun\<name> (see CSettingsStore::FilePath).
std::string SettingsLocation(const CEnvironment& environment, std::string_view strProgramName);

struct SZelbrunSettings {
  std::string strLogPath;       // SievraLogPath
  std::string strDatabasePath;  // DatabasePath
  CDateTimeValue dtLastDate;    // LastDate, parsed
};

// Reads, in this order, SievraLogPath, DatabasePath and LastDate from the
// section "Settings" (defaults: default folder + "sievra.log", default folder
// + "statistics.mdb", "01 Jan 1900  00:00:00") and parses the mark.
SZelbrunSettings ReadZelbrunSettings(const CSettingsStore& settings,
                                     const CEnvironment& environment);

// Parses a stored mark text into dtMark; a text that does not parse leaves
// the mark invalid (SetFromFields(0, 0, 0, 0, 0, 0) is tried and fails).
void ParseMarkText(const std::string& strMark, CDateTimeValue& dtMark);

// The text of dtMark plus one second; dtMark itself is not changed.
std::string MarkTextAfterOneSecond(const CDateTimeValue& dtMark);
