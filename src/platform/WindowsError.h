// The text that Windows gives for a system error code (FormatMessage), in the
// ANSI code page, without the full stop and line break at its end: "Access is
// denied". Windows builds only.
#pragma once

#include <string>

std::string WindowsErrorText(unsigned long nError);
