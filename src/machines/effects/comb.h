#pragma once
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

  int length() const { return length_; }
  int position() const { return position_; }

 private:
  std::vector<float> line_;
  int length_;
  int position_ = 0;
};

}  // namespace sp
