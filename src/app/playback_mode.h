#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "app/options.h"

namespace sp {

// Real-time mode: opens the audio output, plays the song file `songFile`
// (image + stored length, already checked) with two seconds of latency and
// redraws the monitor line until Escape, SIGINT or SIGTERM. Returns the exit
// status: 0 after a stop, 1 when no output device can be opened.
int runPlayback(const Options& options, std::span<const uint8_t> songFile, const std::string& songName);

// Prints the audio output devices to `out`. Returns the exit status.
int listAudioDevices(std::FILE* out);

}  // namespace sp
