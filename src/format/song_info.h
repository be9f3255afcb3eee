#pragma once
#include <string>
#include <vector>

#include "format/song_image.h"

namespace sp {

// Frames of the whole song: the tick lengths of ticks 0..totalTicks-1 with
// the master rows applied (0 for a song of no ticks).
// Answers at once for any tick count: the ticks after the last master row
// all have the same length.
long long songFrames(const SongLayout& song);

// Frames of ticks [firstTick, endTick) with the master rows applied, in closed
// form past the last master row (every tick there is as long as the last).
long long framesOfTicks(const SongLayout& song, long long firstTick, long long endTick);

// The tick of `song` that holds the frame `frames` frames after the start of
// tick `firstTick` (tick lengths as the master rows set them), at most
// totalTicks: the tick being heard, or where a time in the song falls.
int tickAfterFrames(const SongLayout& song, int firstTick, long long frames);

// The longest tick in frames that the song's tempo can reach: the header's
// tempo and the tempo after each master row, whether or not the row lies
// within totalTicks (playback goes on past the end). 40 to 2646000.
int longestTickFrames(const SongLayout& song);

// Why the signal of a connection never reaches its destination, if it does
// not: the destination is a generator (which clears its buffer), or it runs
// before the source in the processing order, or not at all, so the signal
// arrives after it ran and is cleared with the next block. Connections into
// the master always arrive: its buffer is read after every machine ran.
enum class SignalLoss { None, IntoGenerator, Backwards };
SignalLoss connectionSignalLoss(const SongLayout& song, const Connection& connection);

// For each machine, whether its signal reaches the master through connections
// that do not lose it (for the master itself: true).
std::vector<bool> machinesReachingMaster(const SongLayout& song);

// The machines to mute so that only the `solo` machines are heard: all but
// those and the machines on their signal's way to the master (the master is
// never muted).
std::vector<bool> machinesMutedForSolo(const SongLayout& song, const std::vector<int>& solo);

// Bars as a musician counts them: four beats at the song's starting ticks per
// beat, the first bar 1. The first tick of bar `bar` (>= 1).
long long barStartTick(const SongLayout& song, int bar);
// The bar that tick `tick` lies in.
int barOfTick(const SongLayout& song, long long tick);
inline constexpr int BeatsPerBar = 4;

// Index of the first place of `machine` in the processing order (the last
// entry, never processed, excluded); -1 when it is not processed.
int firstPlaceInOrder(const SongLayout& song, int machine);

// Human-readable summary of a song: tempo, SamplesPerTick, total ticks,
// duration, every machine with its range, rows and tracks, the processing
// order and the connections with their gains. Connections whose signal is
// lost (backwards in the order, or into a generator) are pointed out. With
// `names` (one per machine, "master" first) each machine and connection is
// also named.
std::string describeSong(const SongLayout& song, const std::vector<std::string>& names = {});

}  // namespace sp
