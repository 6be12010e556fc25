// Texts that Zelbrun stored in the system's code page, made UTF-8 for output.
// On Windows the import stores rule texts in the ANSI code page; a report
// turns them into UTF-8 before writing. On POSIX the texts are kept as they
// are (the locale's code set is UTF-8 nearly everywhere, and the report's
// writers replace what is not UTF-8).
//
// Promises: text that is valid UTF-8 (ASCII included) comes back unchanged,
// so that a database written on Linux reads the same on Windows; no call
// throws except std::bad_alloc.
#pragma once

#include <string>

// Converts strText in place from the ANSI code page where it is not valid
// UTF-8 (Windows); does nothing on POSIX.
void SystemTextToUtf8(std::string& strText);
