#pragma once
#include <cstdint>
#include <span>

#include "app/options.h"

namespace sp {

// Real-time mode: plays the song file `songFile` through the sound card until
// Escape. Returns the exit status.
int runPlayback(const Options& options, std::span<const uint8_t> songFile, const std::string& songName);

}  // namespace sp
