#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "app/resampler.h"

namespace sp {

// A run of an output file's samples, stereo interleaved: one of the three
// kinds, as the file's format takes them.
struct SampleRun {
  const int16_t* pcm16 = nullptr;  // 16-bit
  const int32_t* pcm24 = nullptr;  // 24-bit, in the low bits
  const float* floats = nullptr;   // 1.0 = 16-bit full scale
  size_t frames = 0;
};

// The samples of one output file, made from the engine's blocks. At 44100 Hz
// by the exact conversions at the master volume: 16-bit as convertToPcm16,
// 24-bit as convertToPcm24, floats as convertToFullScaleFloat. At another
// rate the full-scale floats are resampled (Resampler) and then, for the
// integer kinds, rounded to 16 or 24 bits (x 32768 or x 8388608, to nearest
// with ties to even, saturated): no dither, so that every stem and every
// run of the same render gives the same samples.
//
//   samples.feed(block, frames, volume);
//   for (SampleRun run; samples.pull(run, error) && run.frames > 0;) code(run);
//   samples.end();  // then pull as above for the last frames
class FileSamples {
 public:
  // Samples of `type` at `rate` Hz from `inputFrames` frames of the render.
  // False with `error` set.
  bool open(SampleType type, int rate, long long inputFrames, std::string& error);
  // Takes `frames` engine frames (2 x frames floats) at master volume
  // `masterVolume` (0..254); `block` must stay as it is until pull() gives
  // an empty run.
  void feed(const float* block, int frames, int masterVolume);
  // The render has ended: pull() gives the resampler's last frames.
  void end();
  // The next run of the file's samples, empty (0 frames) when all that was
  // fed is out. False with `error` set.
  bool pull(SampleRun& run, std::string& error);

  // Frames the file holds in all.
  long long fileFrames() const { return fileFrames_; }

 private:
  SampleRun convert(const float* block, size_t frames, int masterVolume);
  SampleRun quantize(const float* fullScale, size_t frames);

  SampleType type_ = SampleType::Pcm16;
  long long fileFrames_ = 0;
  std::unique_ptr<Resampler> resampler_;  // at another rate than the render's
  SampleRun pending_;                     // at the render's rate: the run to give
  std::vector<int16_t> pcm16_;
  std::vector<int32_t> pcm24_;
  std::vector<float> floats_;
};

// The integer samples of a full-scale float (1.0 = 32768 16-bit units),
// rounded to nearest with ties to even and saturated; not a number gives 0.
int16_t fullScaleToPcm16(float sample);
int32_t fullScaleToPcm24(float sample);

}  // namespace sp
