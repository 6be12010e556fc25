// UTF-8 as the strict decoders (PostgreSQL, browsers) take it: no overlong
// form, no surrogate, nothing past U+10FFFF. Pure text; no call throws
// except std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the valid UTF-8 character at strText[nPos] (nPos < size), or
// 0 when the byte there begins none. A NUL is a valid one-byte character.
std::size_t Utf8CharLength(std::string_view strText, std::size_t nPos);

// Replaces every byte of strText that begins no valid UTF-8 character, and
// every NUL (which a server's text cannot hold), by U+FFFD.
void MakeValidUtf8(std::string& strText);
