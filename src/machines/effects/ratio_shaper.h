#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "machines/effects/sample_shaper.h"

namespace sp {

// The ratio shaper's curve, a static compressor curve on a sample's
// magnitude: the part above threshold/255 is divided by the ratio byte (0
// acts as 1), then the output gain gain/255 x 20 is applied.
class RatioCurve {
 public:
  enum Param { Threshold, Ratio, Gain, ParamCount };

  explicit RatioCurve(const std::array<uint8_t, ParamCount>& params);

  float operator()(float x) const {
    float m = std::fabs(x);
    if (m > threshold_) m = float(double(threshold_) + (double(m) - double(threshold_)) / ratio_);
    const double sign = x < 0.0f ? -1.0 : 1.0;
    return float(double(m) * double(gain_) * sign);
  }

 private:
  float threshold_;
  double ratio_;
  float gain_;  // 0 .. about 19.92
};

// Static compressor curve (type 6) on every sample: no envelope follower, no
// memory.
using RatioShaper = SampleShaper<RatioCurve>;

}  // namespace sp
