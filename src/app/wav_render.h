#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine.h"

namespace sp {

// The 44-byte RIFF/WAVE header of a 16-bit stereo 44100 Hz file with
// `dataBytes` of samples.
std::array<uint8_t, 44> wavHeader(uint32_t dataBytes);

// Renders the song's totalTicks ticks into a WAV file at `path`: one
// advanceTick and the tick's frames per tick (in blocks of at most 88200
// frames), converted at the master volume, with the 60-star progress bar on
// `console`. The file is written beside the target under a temporary name
// and renamed into place only when complete. On failure returns false with
// `error` set ("cannot write FILE: reason") and leaves no file behind.
bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error);

}  // namespace sp
