#pragma once
#include <string>
#include <vector>

namespace sp {

// Lets the audio libraries (SDL, ALSA) print their own diagnostics, such as
// the devices they probe, to stderr (true), or keeps them quiet (false).
// Their errors still reach the caller as `reason`. Call before opening.
void showAudioLibraryMessages(bool show);

// The names of the audio output devices, and the audio driver or system
// (`driver`) they belong to. On failure returns false with `reason` set.
bool listOutputDevices(std::vector<std::string>& names, std::string& driver, std::string& reason);

}  // namespace sp
