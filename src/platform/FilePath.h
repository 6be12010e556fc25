// File paths as the user writes them. Settings and defaults may hold Windows
// style paths with backslashes; where Zelbrun opens a file on POSIX it treats
// "\" as a path separator.
#pragma once

#include <string>
#include <string_view>

// The path with every "\" turned into "/" on POSIX (FilePath_posix.cpp); a
// Windows build keeps it unchanged.
std::string ToNativePath(std::string_view strPath);
