#pragma once
#include <span>

namespace sp {

// The built-in song in song file form: the raw image followed by its length
// as a 32-bit little-endian integer. Generated at build time.
std::span<const unsigned char> builtinSongFile();

inline constexpr const char* BuiltinSongTitle = "Tovrel - Sarnovaquelbind";
inline constexpr const char* BuiltinWavName = "tovrel_-_sarnovaquelbind.wav";

}  // namespace sp
