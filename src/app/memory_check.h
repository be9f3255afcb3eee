#pragma once
#include <cstddef>

namespace sp {

// The message of a render that memory runs short for.
inline constexpr const char* NotEnoughMemory = "not enough memory";

// True when `bytes` more bytes of memory can be had now: a block of that
// size is mapped and given back at once. Under a limit on the address space
// (ulimit -v) it tells whether that much of the limit is left. For the
// libraries that do not check their own allocations (some encoders' set-up
// would crash where an allocation fails): a caller asks before handing
// them the work.
bool memoryAvailable(size_t bytes);

// Memory a coder (an encoder, the resampler) is given room for before it is
// set up: several times what the most demanding one takes in all (the Opus
// encoder, about 600 KiB; then Vorbis's), as its set-up does not check every
// allocation it makes.
inline constexpr size_t CoderHeadroomBytes = size_t(4) << 20;

// Memory to find free once everything of a render is set up, before its
// first block: what the coders and the writers take as they go, with room
// to spare.
inline constexpr size_t RenderHeadroomBytes = size_t(16) << 20;

}  // namespace sp
