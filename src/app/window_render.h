#pragma once
#include <cstdint>
#include <vector>

#include "app/render_summary.h"
#include "engine/engine.h"
#include "engine/song_window.h"

namespace sp {

// Renders `window` of the song of `engine` (fresh, at tick 0): mutes its
// machines, runs silently to its first tick, then renders its ticks as the
// WAV render does, measuring every block in `summary`. With `wav`, the WAV
// file of the window (header and 16-bit samples) is appended to it.
void renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, std::vector<uint8_t>* wav);

}  // namespace sp
