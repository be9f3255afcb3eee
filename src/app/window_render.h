#pragma once
#include <string>

#include "app/render_summary.h"
#include "engine/engine.h"
#include "engine/song_window.h"

namespace sp {

// Renders `window` of the song of `engine` (fresh, at tick 0): mutes its
// machines, runs silently to its first tick, then renders its ticks as the
// WAV render does, measuring every block in `summary`. A stop signal
// (StopSignals) ends the render after the current block: false with `error`
// set ("stopped by SIGINT").
bool renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, std::string& error);

}  // namespace sp
