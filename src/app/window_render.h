#pragma once
#include <string>

#include "app/output_file.h"
#include "app/render_summary.h"
#include "engine/engine.h"
#include "engine/song_window.h"

namespace sp {

// Renders `window` of the song of `engine` (fresh, at tick 0): mutes its
// machines, runs silently to its first tick, then renders its ticks as the
// WAV render does, measuring every block in `summary`. With `wav` (opened),
// the window's WAV file (header with its final sizes, then 16-bit samples)
// is written to it in order as the blocks come; the caller commits it. A stop
// signal (StopSignals) ends the render after the current block. False on a
// stop or a write error, with `error` set ("stopped by SIGINT", the system's
// reason).
bool renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, OutputFile* wav, std::string& error);

}  // namespace sp
