// The program's icon as the window shows it: the PNGs that the build renders
// from res/zelbrun.svg (the same pictures as the installed hicolor icons),
// compiled into the program; on Windows the icon resource of res/zelbrun.rc.
#pragma once

#include <wx/icon.h>

// The icon at 32 x 32 (the big one, also drawn in the dialog) or 16 x 16
// (the small one). Any other size gives an invalid icon.
wxIcon ProgramIcon(int nSize);
