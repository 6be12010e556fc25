// What the "Read Logfile ..." file dialog is given and how its answer is
// read: the configured log path split into the initial folder and the
// proposed file name, the filter, and the default extension. No wx in here.
// No call throws except std::bad_alloc.
#pragma once

#include <string>

#include "platform/CodePage.h"

inline constexpr const char* kLogfileFilter = "Logfiles (*.log)|*.log|All Files (*.*)|*.*";
inline constexpr const char* kLogfileDefaultExtension = ".log";

struct SLogfileDialogSetup {
  std::string strFolder;    // native form ("\" turned into "/"); empty: no folder
  std::string strFileName;  // the part after the folder
};

// The folder is strLogPath up to, not including, its last "\" (searched
// character by character in codePage, so a trail byte never counts) or "/",
// whichever comes later; a separator at the very start gives the root "/".
// A path without a separator gives no folder and the whole path as name.
SLogfileDialogSetup LogfileDialogSetup(const std::string& strLogPath, const CCodePage& codePage);

// The chosen path with ".log" appended when its file name has no extension
// and no file of that name exists; otherwise unchanged.
std::string WithDefaultExtension(const std::string& strChosenPath);
