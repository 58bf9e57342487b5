#pragma once
// Small UTF-8/UTF-16 helpers shared by the platform pieces.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Length of the longest prefix of s that is at most max bytes and does not end inside a
// UTF-8 sequence.
std::size_t Utf8CutLength(std::string_view s, std::size_t max);

// UTF-16 (NUL-terminated) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);

}  // namespace platform
