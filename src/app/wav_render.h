#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"
#include "wav/wav_format.h"

namespace sp {

// Renders the song's totalTicks ticks into a WAV file at `path`: one
// advanceTick and the tick's frames per tick (in blocks of at most 88200
// frames), converted at the master volume, with the 60-star progress bar on
// `console`. The file is written beside the target under a temporary name
// and renamed into place only when complete. On failure returns false with
// `error` set ("cannot write FILE: reason") and leaves no file behind.
bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error);

}  // namespace sp
