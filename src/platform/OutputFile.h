// WriteOutputFile: writes a program's output file (a report) whole, so that a
// kill, a full disk or any other failure leaves the old file as it was.
// OutputFile_posix.cpp and OutputFile_windows.cpp.
//
// Promises:
// - A regular file (or a missing one) is replaced through a temporary file
//   ".<name>.XXXXXX" in the same folder (a symbolic link's target's folder):
//   the data are written and synced, the file is renamed over the old one
//   and the folder is synced. A reader sees the old file or the new one,
//   never a part. A replaced file keeps its mode; a new one gets 0666 less
//   the umask, as a shell's redirection would give it. The folder must
//   exist: none is created.
// - Temporary files of this name that a killed run left behind are removed
//   first; one that a live run is writing (it holds it locked) stays.
// - A target that exists and is no regular file (a terminal, a pipe,
//   /dev/null) cannot be replaced: it is opened and written in place.
// - On Windows the temporary file is held open with no sharing while it is
//   written, synced (FlushFileBuffers) and moved over the old file
//   (MoveFileEx, write-through); it takes the folder's inherited access
//   rights. A target that is no file on a disk (NUL, CON, a named pipe) is
//   written in place. Paths are in the ANSI code page (FilePath.h).
// - Any failure removes the temporary file, leaves the old file as it was
//   and returns false with the system's reason in strError ("No space left
//   on device", "File too large", ...).
// - No call throws except std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

bool WriteOutputFile(const std::string& strPath, std::string_view strData, std::string& strError);
