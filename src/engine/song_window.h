#pragma once
#include <vector>

#include "engine/engine.h"

namespace sp {

// A stretch of a song to hear: the ticks [firstTick, endTick), with some
// machines muted (solo listening). The engine runs silently up to the first
// tick, so the window sounds exactly as that stretch of the whole song does.
struct SongWindow {
  int firstTick = 0;
  int endTick = 0;
  std::vector<bool> muted;  // one per machine; empty: none muted
  int threads = 1;          // the engine's threads (Engine::setThreads)

  int ticks() const { return endTick > firstTick ? endTick - firstTick : 0; }
};

// The whole song: ticks 0..totalTicks, nothing muted.
SongWindow wholeSong(const SongLayout& song);

// Bars `fromBar` to `toBar` (counted from 1, both included; see barStartTick)
// of `song`, clipped to its ticks, with everything muted but the machines
// `solo` (indices; empty: nothing muted) and their way to the master.
SongWindow barWindow(const SongLayout& song, int fromBar, int toBar, const std::vector<int>& solo);

// The machines to mute for listening: with `solo` (indices, may be empty)
// everything but those and their way to the master (machinesMutedForSolo),
// and in any case the machines `mute`. One flag per machine, the master's
// false. Indices outside 1..N-1 are left out (the caller checks them).
std::vector<bool> machinesMutedFor(const SongLayout& song, const std::vector<int>& solo, const std::vector<int>& mute);

// Mutes the window's machines and runs the engine silently (rendering and
// dropping every tick, as runSilentlyTo) to the window's first tick.
void enterWindow(Engine& engine, const SongWindow& window, float* block);

// Runs the song from the engine's position up to the start of tick `tick`
// exactly as a render would, dropping the sound, so that the engine then
// renders what a full render gives from `tick` on. `block` as for renderTick.
void runSilentlyTo(Engine& engine, int tick, float* block);

}  // namespace sp
