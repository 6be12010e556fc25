// Where the help book lies and which page F1 asks for. The help book is
// named after the executable (<name>.htb for the program <name>) and is
// looked for beside the executable, then in the data folder of an install
// next to it (<exe dir>/../share/zelbrun/), then in the data folder that
// the build was configured to install to. No call throws except
// std::bad_alloc; a missing book is an empty path.
#pragma once

#include <string>
#include <vector>

#include "resource.h"

// The help context of the main dialog: 0x20000 plus its template id.
inline constexpr int kHelpContextMainDialog = 0x20000 + IDD_IMPORT_DIALOG;

// The places looked at, in order, for the executable strExePath.
std::vector<std::string> HelpBookCandidates(const std::string& strExePath,
                                            const std::string& strInstalledDataDir);
// The first candidate that is a regular file, or an empty text.
std::string FindHelpBook(const std::string& strExePath, const std::string& strInstalledDataDir);
