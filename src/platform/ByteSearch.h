// Byte searches for the short lines of a filter log, where a call of the C
// library's memchr and memcmp costs more than the search itself. FindBytes
// and FindLastByte give exactly what std::string_view's find and rfind give;
// they test 16 bytes a step with SSE2 where the compiler offers it (every
// x86-64 compiler does) and go byte by byte elsewhere.
#pragma once

#include <cstddef>
#include <string_view>

// The first position at or after nStart where pattern begins, or npos.
std::size_t FindBytes(std::string_view text, std::string_view pattern, std::size_t nStart = 0);
// The last position of ch, or npos.
std::size_t FindLastByte(std::string_view text, char ch);
