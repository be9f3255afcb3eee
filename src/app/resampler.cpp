#include "app/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <new>

#include "app/audio_format.h"
#include "app/memory_check.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr int Channels = 2;
// Resampled frames handed out at a time.
constexpr size_t OutputRunFrames = 8192;

}  // namespace

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

bool Resampler::open(int rate, long long inputFrames, std::string& error) {
  rate_ = rate;
  expected_ = framesAtRate(inputFrames, rate);
  // libsoxr's set-up does not check every allocation it makes.
  if (!memoryAvailable(CoderHeadroomBytes)) {
    error = "not enough memory for the resampling to " + std::to_string(rate) + " Hz";
    return false;
  }
  soxr_error_t failed = nullptr;
  // libsoxr's default quality is its high quality setting (SOXR_HQ).
  soxr_ = soxr_create(SampleRate, rate, Channels, &failed, nullptr, nullptr, nullptr);
  if (!soxr_) {
    error = "cannot set up the resampling to " + std::to_string(rate) + " Hz: " + (failed ? failed : "not enough memory");
    return false;
  }
  try {
    out_.resize(OutputRunFrames * Channels);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the resampling";
    return false;
  }
  return true;
}

void Resampler::feed(const float* in, size_t frames) {
  in_ = in;
  inFrames_ = frames;
  used_ = 0;
}

void Resampler::end() {
  in_ = nullptr;
  inFrames_ = used_ = 0;
  ended_ = true;
}

bool Resampler::pull(std::span<const float>& out, std::string& error) {
  out = {};
  const auto fail = [&](const std::string& why) {
    error = "resampling to " + std::to_string(rate_) + " Hz: " + why;
    return false;
  };
  for (;;) {
    size_t made = 0;
    if (!ended_) {
      // Done with this input once it is used up and the last call's output
      // was not cut short by the run's size.
      if (used_ >= inFrames_ && !moreOut_) return true;
      size_t used = 0;
      // (A non-null input of no frames is "nothing now", not the end.)
      if (const soxr_error_t failed =
              soxr_process(soxr_, in_ + used_ * Channels, inFrames_ - used_, &used, out_.data(), OutputRunFrames, &made))
        return fail(failed);
      if (used == 0 && made == 0 && used_ < inFrames_) return fail("the resampler takes no more input");
      used_ += used;
      moreOut_ = made == OutputRunFrames;
    } else if (!drained_) {
      if (const soxr_error_t failed = soxr_process(soxr_, nullptr, 0, nullptr, out_.data(), OutputRunFrames, &made))
        return fail(failed);
      drained_ = made == 0;
    }
    if (drained_ && made_ < expected_) {  // should the resampler ever give fewer frames: silence
      made = size_t(std::min<long long>(expected_ - made_, (long long)OutputRunFrames));
      std::fill_n(out_.begin(), made * Channels, 0.0f);
    }
    made = size_t(std::min<long long>((long long)made, expected_ - made_));  // or more: cut
    made_ += (long long)made;
    if (made > 0) {
      out = std::span<const float>(out_.data(), made * Channels);
      return true;
    }
    if (drained_) return true;  // everything is out
  }
}

}  // namespace sp
