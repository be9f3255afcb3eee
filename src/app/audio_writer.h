#pragma once
#include <memory>
#include <string>

#include "app/audio_format.h"

namespace sp {

// What an audio file is to hold.
struct AudioFileSetup {
  std::string path;  // "-": standard output
  AudioFormat format = AudioFormat::Wav16;
  long long frames = 0;  // stereo frames to come: the WAV header's sizes
  std::string title;     // a tag for the formats that carry one (FLAC, Ogg)
};

// One audio file being written from engine blocks, through an OutputFile: a
// regular file appears complete under its name at commit() or not at all, a
// pipe, device or standard output is written in order as the blocks come.
// WAV files (16-bit, 24-bit, float) are written by our own code with their
// final sizes in the header from the start; FLAC, Ogg Vorbis and Ogg Opus are
// coded by libsndfile, Opus at 48000 Hz after resampling (libsoxr). FLAC
// streamed to a pipe has no total length, frame sizes or MD5 checksum in its
// header (0: "unknown", as FLAC allows for streams).
class AudioWriter {
 public:
  virtual ~AudioWriter() = default;
  // Appends `frames` stereo frames (2 x frames interleaved engine floats)
  // converted at master volume `masterVolume` (0..254) to the file's samples.
  // False with `error` set (the system's reason, "stopped by a signal").
  virtual bool write(const float* block, int frames, int masterVolume, std::string& error) = 0;
  // Ends the coding and puts the file in place. False with `error` set.
  virtual bool commit(std::string& error) = 0;
  // True when the output is a pipe, device or standard output.
  virtual bool writesThrough() const = 0;
};

// False with `error` set when `frames` stereo frames do not fit a file of
// `format` (a WAV file holds at most 4 GiB).
bool fitsFormat(AudioFormat format, long long frames, std::string& error);

// Opens the file of `setup` (the target is checked: a directory or a missing
// directory is refused). Nothing with `error` set on failure, e.g. "the song
// is too long for a WAV file", "No such file or directory".
std::unique_ptr<AudioWriter> openAudioWriter(const AudioFileSetup& setup, std::string& error);

}  // namespace sp
