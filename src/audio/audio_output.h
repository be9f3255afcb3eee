#pragma once
// The audio output of this build, picked by the target system: WASAPI (the
// system's own audio interface) on Windows, SDL2 elsewhere. Both implement
// SoundBuffer over the looping StreamRing and have the same open, release,
// framesDelivered and driverName.
#ifdef _WIN32
#include "audio/wasapi_output.h"
#else
#include "audio/sdl_output.h"
#endif

namespace sp {

#ifdef _WIN32
using AudioOutput = WasapiOutput;
#else
using AudioOutput = SdlOutput;
#endif

}  // namespace sp
