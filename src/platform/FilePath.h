// File paths as the user writes them. Settings and defaults may hold Windows
// style paths with backslashes; where Zelbrun opens a file on POSIX it treats
// "\" as a path separator. On Windows the settings' paths are texts in the
// ANSI code page: the file API gets them as UTF-16 and SQLite as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The path with every "\" turned into "/" on POSIX (FilePath_posix.cpp); a
// Windows build keeps it unchanged.
std::string ToNativePath(std::string_view strPath);

// The path as SQLite takes a file name: UTF-8 on Windows (converted from the
// ANSI code page), the native path's bytes on POSIX.
std::string ToEngineFileName(std::string_view strPath);

// Up to nBytes from the start of the file at strPath (fewer when the file is
// shorter); empty when it cannot be opened or read.
std::string ReadFileStart(std::string_view strPath, std::size_t nBytes);

// Creates the folder strFolder and the folders above it that are missing;
// true when it exists as a folder afterwards, else false with the reason.
bool MakeFolders(std::string_view strFolder, std::string& strError);

#if defined(_WIN32)
// The ANSI path in UTF-16, for the file API's wide functions; an empty
// result for a text that the code page cannot convert.
std::wstring ToWidePath(std::string_view strPath);
// UTF-16 back to the ANSI code page (characters it lacks become "?").
std::string FromWidePath(std::wstring_view strPath);
#endif
