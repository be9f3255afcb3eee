#pragma once
#include <string>

#include "engine/song_image.h"

namespace sp {

// Frames of the whole song: the tick lengths of ticks 0..totalTicks-1 with
// the master rows applied (0 for a song of no ticks).
// Answers at once for any tick count: the ticks after the last master row
// all have the same length.
long long songFrames(const SongLayout& song);

// The longest tick in frames that the song's tempo can reach: the header's
// tempo and the tempo after each master row, whether or not the row lies
// within totalTicks (playback goes on past the end). 40 to 2646000.
int longestTickFrames(const SongLayout& song);

// Human-readable summary of a song: tempo, SamplesPerTick, total ticks,
// duration, every machine with its range, rows and tracks, the processing
// order and the connections with their gains. Connections whose signal is
// lost (backwards in the order, or into a generator) are pointed out.
std::string describeSong(const SongLayout& song);

}  // namespace sp
