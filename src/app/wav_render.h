#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "dsp/sample_rate.h"
#include "engine/engine.h"

namespace sp {

// The WAV file's format: 16-bit stereo PCM at the sample rate, after a
// 44-byte header.
inline constexpr int WavHeaderBytes = 44;
inline constexpr int WavChannels = 2;
inline constexpr int WavBitsPerSample = 16;
inline constexpr int WavFrameBytes = WavChannels * WavBitsPerSample / 8;
inline constexpr int WavBytesPerSecond = SampleRate * WavFrameBytes;  // 176400

// The RIFF/WAVE header of a 16-bit stereo 44100 Hz file with `dataBytes` of
// samples.
std::array<uint8_t, WavHeaderBytes> wavHeader(uint32_t dataBytes);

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
