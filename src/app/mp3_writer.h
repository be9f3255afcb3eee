#pragma once
#include <memory>
#include <string>

#include "app/audio_writer.h"

namespace sp {

// Opens the MP3 file of `setup`, coded by LAME: variable bit rate at its
// quality 2 (LAME's -V 2, about 190 kbit/s for a song), joint stereo, from
// the full-scale float samples at the file's rate (no resampling of LAME's
// own). An ID3v2 tag carries the title (when there is one) and the program's
// name. In a regular file the first frame is LAME's tag with the length and
// the encoder's delay and padding, so that a decoder that reads it gives back
// exactly the render's frames; a pipe gets no such tag. Nothing with
// `error` set on failure ("not enough memory for the MP3 encoder", the
// system's reason).
std::unique_ptr<AudioWriter> openMp3Writer(const AudioFileSetup& setup, std::string& error);

}  // namespace sp
