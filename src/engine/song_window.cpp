/*
 * Builds tick windows and mute lists for listening to part of a song. It brings an engine to a
 * window's start by rendering and dropping whole ticks, so the engine's state matches a full
 * render.
 */
#include "engine/song_window.h"

#include <algorithm>

#include "format/song_info.h"

namespace sp {

SongWindow wholeSong(const SongLayout& song) { return {0, std::max(song.totalTicks, 0), {}}; }

SongWindow barWindow(const SongLayout& song, int fromBar, int toBar, const std::vector<int>& solo) {
  const long long total = std::max(song.totalTicks, 0);
  SongWindow w;
  w.firstTick = int(std::clamp(barStartTick(song, std::max(fromBar, 1)), 0LL, total));
  // The end is the start of the bar after toBar, kept no earlier than firstTick: bars 2..3 end
  // where bar 4 begins.
  w.endTick = int(std::clamp(barStartTick(song, std::max(toBar, 0) + 1), (long long)w.firstTick, total));
  if (!solo.empty()) w.muted = machinesMutedForSolo(song, solo);
  return w;
}

std::vector<bool> machinesMutedFor(const SongLayout& song, const std::vector<int>& solo, const std::vector<int>& mute) {
  const size_t n = size_t(song.machineCount());
  std::vector<bool> muted = solo.empty() ? std::vector<bool>(n, false) : machinesMutedForSolo(song, solo);
  for (const int m : mute)
    if (m > 0 && size_t(m) < n) muted[size_t(m)] = true;
  return muted;
}

void runSilentlyTo(Engine& engine, int tick, float* block) {
  while (engine.position() < tick) renderTick(engine, block, [](int) { return true; });
}

void enterWindow(Engine& engine, const SongWindow& window, float* block) {
  // Starts at 1, so the master's entry is ignored.
  for (size_t i = 1; i < window.muted.size(); ++i) engine.setMuted(int(i), window.muted[i]);
  runSilentlyTo(engine, window.firstTick, block);
}

}  // namespace sp
