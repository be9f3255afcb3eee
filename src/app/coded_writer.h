#pragma once
// FLAC, Ogg Vorbis and Ogg Opus files: coded by libsndfile (Opus resampled to
// 48000 Hz by libsoxr) (coded_writer.cpp), or
// refused with a message in a build without it (coded_writer_none.cpp, the
// Windows cross build).
#include <memory>
#include <string>

#include "app/audio_writer.h"

namespace sp {

// True when this build writes FLAC, Ogg Vorbis and Ogg Opus.
bool codedFormatsAvailable();

// Opens the FLAC, Ogg Vorbis or Ogg Opus file of `setup`. Nothing with `error` set on
// failure (the system's reason; in a build without libsndfile, that the
// format is not available).
std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup& setup, std::string& error);

}  // namespace sp
