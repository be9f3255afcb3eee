#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

struct soxr;  // libsoxr's resampler

namespace sp {

// The render's stereo frames (44100 Hz, interleaved floats) resampled to
// another rate as a stream, by libsoxr at its high quality setting (a
// passband to 91% of the lower Nyquist frequency, 20-bit stopband). Exactly
// framesAtRate(inputFrames, rate) frames come out in all: the resampler's
// own count, which rounds the same way, cut or filled with silence should it
// ever differ. The first output frame lies at the first input frame's time.
//
//   resampler.feed(block, frames);
//   for (std::span<const float> out; resampler.pull(out, error) && !out.empty();) code(out);
//   resampler.end();  // then pull as above for the last frames
class Resampler {
 public:
  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Sets up 44100 Hz to `rate` Hz for `inputFrames` frames in all. False with
  // `error` set ("not enough memory", libsoxr's reason).
  bool open(int rate, long long inputFrames, std::string& error);
  // Hands the next `frames` frames to the resampler; `in` must stay as it
  // is until pull() gives an empty span.
  void feed(const float* in, size_t frames);
  // No more input: pull() gives what the resampler holds back.
  void end();
  // The next run of resampled frames (2 floats a frame, valid until the next
  // call), empty when everything fed so far is out. False with `error` set.
  bool pull(std::span<const float>& out, std::string& error);

  int rate() const { return rate_; }

 private:
  soxr* soxr_ = nullptr;
  int rate_ = 0;
  long long expected_ = 0;  // output frames in all
  long long made_ = 0;      // output frames given so far
  const float* in_ = nullptr;
  size_t inFrames_ = 0, used_ = 0;
  bool ended_ = false, drained_ = false, moreOut_ = false;
  std::vector<float> out_;
};

}  // namespace sp
