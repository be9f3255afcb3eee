/*
 * Turns the engine's float blocks into one output file's samples. open() records the sample type
 * and the frame count at the file's rate, and makes a Resampler only when the rate differs from
 * SampleRate. Without one, feed() converts each block straight to the target type and keeps it as
 * pending_, which the next pull() returns once and then clears. With one, feed() hands full-scale
 * floats to the resampler, and pull() quantizes whatever it gives back. A run that points into
 * this object's buffers stays valid only until they are filled again.
 */
#include "app/file_samples.h"

#include <cmath>
#include <new>

#include "app/sample_scale.h"
#include "dsp/pcm16.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr size_t Channels = 2;

// Rounds `units` to the nearest integer in [low, high], ties to even.
int32_t roundSaturated(double units, double low, double high) {
  // Checked before any cast, since converting NaN or an out-of-range double to an integer is
  // undefined.
  if (std::isnan(units)) return 0;
  if (units <= low) return int32_t(low);
  if (units >= high) return int32_t(high);
  // Under the default rounding mode this is to nearest with ties to even: 0.5 units gives 0, 1.5
  // gives 2.
  return int32_t(std::nearbyint(units));
}

}  // namespace

// 1.0 gives 32768, saturated to 32767; -1.0 gives -32768.
int16_t fullScaleToPcm16(float sample) { return int16_t(roundSaturated(double(sample) * 32768.0, -32768.0, 32767.0)); }

int32_t fullScaleToPcm24(float sample) { return roundSaturated(double(sample) * 8388608.0, -8388608.0, 8388607.0); }

bool FileSamples::open(SampleType type, int rate, long long inputFrames, std::string& error) {
  type_ = type;
  fileFrames_ = framesAtRate(inputFrames, rate);
  // At the render's own rate no resampler is made, and pull() returns the converted block as it
  // is.
  if (rate == SampleRate) return true;
  try {
    resampler_ = std::make_unique<Resampler>();
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the resampling";
    return false;
  }
  return resampler_->open(rate, inputFrames, error);
}

SampleRun FileSamples::convert(const float* block, size_t frames, int masterVolume) {
  const size_t count = frames * Channels;
  SampleRun run;
  run.frames = frames;
  // Integer kinds use the exact conversions only without a resampler; floats, and any kind that is
  // resampled, go through the float branch.
  if (type_ == SampleType::Pcm16 && !resampler_) {
    pcm16_.resize(count);
    for (size_t k = 0; k < count; ++k) pcm16_[k] = convertToPcm16(block[k], masterVolume);
    run.pcm16 = pcm16_.data();
  } else if (type_ == SampleType::Pcm24 && !resampler_) {
    pcm24_.resize(count);
    for (size_t k = 0; k < count; ++k) pcm24_[k] = convertToPcm24(block[k], masterVolume);
    run.pcm24 = pcm24_.data();
  } else {
    floats_.resize(count);
    for (size_t k = 0; k < count; ++k) floats_[k] = convertToFullScaleFloat(block[k], masterVolume);
    run.floats = floats_.data();
  }
  return run;
}

SampleRun FileSamples::quantize(const float* fullScale, size_t frames) {
  const size_t count = frames * Channels;
  SampleRun run;
  run.frames = frames;
  if (type_ == SampleType::Pcm16) {
    pcm16_.resize(count);
    for (size_t k = 0; k < count; ++k) pcm16_[k] = fullScaleToPcm16(fullScale[k]);
    run.pcm16 = pcm16_.data();
  } else if (type_ == SampleType::Pcm24) {
    pcm24_.resize(count);
    for (size_t k = 0; k < count; ++k) pcm24_[k] = fullScaleToPcm24(fullScale[k]);
    run.pcm24 = pcm24_.data();
  } else {
    // Floats at full scale pass through without a copy.
    run.floats = fullScale;
  }
  return run;
}

void FileSamples::feed(const float* block, int frames, int masterVolume) {
  const SampleRun run = convert(block, size_t(frames), masterVolume);
  // With a resampler, convert() has always taken the float branch, so run.floats is set.
  if (resampler_) resampler_->feed(run.floats, run.frames);
  else pending_ = run;
}

void FileSamples::end() {
  if (resampler_) resampler_->end();
}

bool FileSamples::pull(SampleRun& run, std::string& error) {
  if (!resampler_) {
    run = pending_;
    // Clearing makes the next pull give an empty run, which ends the caller's loop.
    pending_ = {};
    return true;
  }
  std::span<const float> out;
  if (!resampler_->pull(out, error)) return false;
  // The resampler gives interleaved floats, two per frame; an empty result is the empty run.
  run = out.empty() ? SampleRun{} : quantize(out.data(), out.size() / Channels);
  return true;
}

}  // namespace sp
