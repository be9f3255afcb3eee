#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "app/options.h"
#include "engine/engine.h"
#include "format/song_image.h"

namespace sp {

// Real-time mode: opens the audio output, builds the engine for the checked
// `song` (parsed from `image`), runs it silently up to `startFrame` (a frame
// of the song, from its start) and plays it from there with options.latencyMs
// of latency (two seconds by default), scaled by options.gainDb as a render
// is, redrawing the status line with the song's position until Escape or a
// stop signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT; the terminal is restored in
// every case); the keys of playLive seek and pause. After the song's last
// tick the engine plays on (the tails of its effects, then silence); with
// options.once playback ends once the output has been silent for a second;
// with options.loop, the song plays again from `startFrame` instead, without
// a gap. Returns the exit status: 0 after Escape or the end, 128 + the
// signal after a stop signal (130 for Ctrl-C, 143 for SIGTERM), 1 when no
// output device can be opened.
// `muted`: one flag per machine (machinesMutedFor), empty for none.
int runPlayback(const Options& options, std::span<const uint8_t> image, const SongLayout& song,
                const std::vector<bool>& muted, long long startFrame);

// Prints what the engine's machines found wrong in the song to `out`, a
// "warning: " line each.
void printWarnings(const Engine& engine, std::FILE* out);

// Prints the audio output devices to `out`. Returns the exit status.
int listAudioDevices(std::FILE* out);

}  // namespace sp
