// The import's three settings and the processing mark's text: where the
// filter log and the statistics database lie, and the date up to which the
// log has been counted.
//
// Promises:
// - LoadImportSettings always fills all three outputs: what the settings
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

// Reads, in this order, SievraLogPath, DatabasePath and LastDate from the
// section "Settings" (defaults: default folder + "sievra.log", default folder
// + "statistics.mdb", "01 Jan 1900  00:00:00") and parses the mark.
void LoadImportSettings(const CSettingsStore& settings, const CEnvironment& environment,
                        std::string& strLogPath, std::string& strDatabasePath,
                        DateTimeValue& dtLastDate);

// Parses a stored mark text into dtMark; a text that does not parse leaves
// the mark invalid (SetFromFields(0, 0, 0, 0, 0, 0) is tried and fails).
void ParseMarkText(const std::string& strMark, DateTimeValue& dtMark);

// The text of dtMark plus one second; dtMark itself is not changed.
std::string MarkTextAfterOneSecond(const DateTimeValue& dtMark);

