#pragma once
// FLAC, Ogg Vorbis, Ogg Opus and MP3 files: coded by libsndfile and LAME
// (coded_writer.cpp, mp3_writer.cpp), or refused with a message in a build
// without them (coded_writer_none.cpp, the Windows cross build).
#include <memory>
#include <string>

#include "app/audio_writer.h"

namespace sp {

// True when this build writes FLAC, Ogg Vorbis, Ogg Opus and MP3, and
// resamples to other rates.
bool codedFormatsAvailable();

// Opens the FLAC, Ogg Vorbis, Ogg Opus or MP3 file of `setup`. Nothing with
// `error` set on failure (the system's reason, "not enough memory for the
// Ogg Vorbis encoder"; in a build without the libraries, that the format is
// not available).
std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup& setup, std::string& error);

// The message for an encoder that could not get its memory.
std::string encoderMemoryError(AudioFormat format);

}  // namespace sp
