#pragma once
#include <memory>
#include <string>

#include "app/audio_format.h"
#include "app/file_samples.h"
#include "dsp/sample_rate.h"

namespace sp {

// What an audio file is to hold.
struct AudioFileSetup {
  std::string path;  // "-": standard output
  AudioFormat format = AudioFormat::Wav16;
  long long frames = 0;   // stereo frames of the render (44100 Hz) to come: the WAV header's sizes
  std::string title;      // a tag for the formats that carry one (FLAC, Ogg, MP3)
  int rate = SampleRate;  // the file's sample rate (outputRateFor): another than 44100 Hz is resampled to
};

// One audio file being written from engine blocks, through an OutputFile: a
// regular file appears complete under its name at commit() or not at all, a
// pipe, device or standard output is written in order as the blocks come.
// WAV files (16-bit, 24-bit, float) are written by our own code with their
// final sizes in the header from the start; FLAC, Ogg Vorbis and Ogg Opus are
// coded by libsndfile, MP3 by LAME. At another rate than the render's the
// samples are resampled first (FileSamples). FLAC streamed to a pipe has no
// total length, frame sizes or MD5 checksum in its header (0: "unknown", as
// FLAC allows for streams); MP3 streamed to a pipe has no LAME tag (the
// length and the encoder's delay, for gapless playback).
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

// An AudioWriter whose file takes the samples FileSamples makes of the
// blocks: write() hands them to put() as they come, commit() the last ones
// and then calls finish().
class SampleFileWriter : public AudioWriter {
 public:
  bool write(const float* block, int frames, int masterVolume, std::string& error) final;
  bool commit(std::string& error) final;

 protected:
  // The samples of `setup`: its format's sample type at its rate.
  bool openSamples(const AudioFileSetup& setup, std::string& error);
  // Frames the file holds in all, at its rate.
  long long fileFrames() const { return samples_.fileFrames(); }
  // Codes one run of samples of the format's type. False with `error` set.
  virtual bool put(const SampleRun& run, std::string& error) = 0;
  // Ends the coding and puts the file in place. False with `error` set.
  virtual bool finish(std::string& error) = 0;

 private:
  bool putAll(std::string& error);
  FileSamples samples_;
};

// False with `error` set when `frames` stereo frames of the render do not
// fit a file of `format` at `rate` Hz (a WAV file holds at most 4 GiB).
bool fitsFormat(AudioFormat format, long long frames, int rate, std::string& error);

// Opens the file of `setup` (the target is checked: a directory or a missing
// directory is refused). Nothing with `error` set on failure, e.g. "the song
// is too long for a WAV file", "No such file or directory", "not enough
// memory for the MP3 encoder".
std::unique_ptr<AudioWriter> openAudioWriter(const AudioFileSetup& setup, std::string& error);

}  // namespace sp
