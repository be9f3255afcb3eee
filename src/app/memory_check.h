#pragma once
#include <cstddef>

namespace sp {

// The message of a render that memory runs short for.
inline constexpr const char* NotEnoughMemory = "not enough memory";

// Memory a coder (FLAC, Ogg Vorbis, Opus) is to find free when it is set up:
// several times what they take (under 1 MiB each). The Vorbis encoder does
// not check its allocations and crashes when one fails.
inline constexpr size_t CoderSetupBytes = size_t(8) << 20;
// Memory to find free once everything of a render is set up, before its
// first block: what the coders and the writers take as they go, with room
// to spare.
inline constexpr size_t RenderHeadroomBytes = size_t(16) << 20;

// True when `bytes` more bytes can be had now (asked for and given back at
// once). Under a memory limit (ulimit -v) a render checks this before it
// sets up code that cannot take a failed allocation, and ends with "not
// enough memory" before it begins rather than with a crash.
bool memoryAvailable(size_t bytes);

}  // namespace sp
