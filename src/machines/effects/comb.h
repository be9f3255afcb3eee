#pragma once
#include <cstddef>
#include <vector>

#include "dsp/tables.h"

namespace sp {

// Recirculating comb delay line of the reverb. Its line holds `length`
// samples; the reverb feeds the left and the right sample of every frame
// through it in turn, so each channel sees a delay of about length/2 frames.
class Comb {
 public:
  // Allocates the cleared line. Throws std::bad_alloc when memory runs out.
  explicit Comb(int length) : line_(size_t(length), 0.0f), length_(length) {}

  // One sample `x` through the comb; returns (1 - blend) x input + blend x
  // delayed value, and stores feedback x delayed value + input. `keep` is
  // 1 - blend, `blend` and `feedback` the reverb's rounded factors.
  float process(float x, double keep, double blend, double feedback) {
    const float in = float(double(x) + DenormalOffset);
    const float d = line_[size_t(position_)];
    const float y = float(double(float(keep * double(in) + double(d) * blend)) + DenormalOffset);
    line_[size_t(position_)] = float(double(float(feedback * double(d) + double(in))) + DenormalOffset);
    if (++position_ == length_) position_ = 0;
    return y;
  }

  // `samples` samples through the comb at once, as process() one by one
  // would: in[t] is float(x + DenormalOffset) of input sample t, and output
  // sample t is added to acc[t] (acc[t] = float(output + acc[t])). At most
  // length() samples, so that no sample of the run reads a value the run
  // wrote: every sample is then independent of the others (vector lanes).
  [[gnu::always_inline]] void processRun(const float* __restrict in, float* __restrict acc, int samples, double keep,
                                         double blend, double feedback) {
    const int first = samples < length_ - position_ ? samples : length_ - position_;
    processSpan(line_.data() + position_, in, acc, first, keep, blend, feedback);
    processSpan(line_.data(), in + first, acc + first, samples - first, keep, blend, feedback);
    position_ += samples;
    if (position_ >= length_) position_ -= length_;
  }

  int length() const { return length_; }
  int position() const { return position_; }

 private:
  // processRun over one stretch of the line without wrapping.
  [[gnu::always_inline]] static void processSpan(float* __restrict line, const float* __restrict in, float* __restrict acc,
                                                 int samples, double keep, double blend, double feedback) {
    for (int t = 0; t < samples; ++t) {
      const float d = line[t];
      const float y = float(double(float(keep * double(in[t]) + double(d) * blend)) + DenormalOffset);
      line[t] = float(double(float(feedback * double(d) + double(in[t]))) + DenormalOffset);
      acc[t] = float(double(y) + double(acc[t]));
    }
  }

  std::vector<float> line_;
  int length_;
  int position_ = 0;
};

}  // namespace sp
