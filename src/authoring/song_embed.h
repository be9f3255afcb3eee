#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace sp {

// A C++ source that defines sp::builtinSongFile() (app/builtin_song.h) over
// `songFile` (image and stored length) as one string literal, which compilers
// take in far less time than a brace list of the same bytes.
std::string embedSongSource(std::span<const uint8_t> songFile, const std::string& origin);

}  // namespace sp
