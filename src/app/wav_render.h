#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "wav/wav_format.h"

namespace sp {

// Renders the song's totalTicks ticks into a WAV file at `path`: one
// advanceTick and the tick's frames per tick (in blocks of at most the
// engine's block length), converted at the master volume, with the 60-star
// progress bar on `console`. The header carries the final sizes and the file
// is written in order, through an OutputFile: a regular file (or a new name)
// is renamed into place only when complete, a device or pipe is written
// through. The target is checked before the first frame is rendered. A stop
// signal (StopSignals) ends the render after the current block. On failure
// returns false with `error` set ("cannot write FILE: reason", or "stopped by
// SIGINT: ...") and leaves no partial file behind.
bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error);

}  // namespace sp
