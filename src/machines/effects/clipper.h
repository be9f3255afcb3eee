#pragma once
#include <array>
#include <cstdint>

#include "machines/effects/sample_shaper.h"

namespace sp {

// The hard clipper's curve: amplifies a sample by gain/25.5 + 1 and clips it
// at +-level/255.
class ClipCurve {
 public:
  enum Param { Gain, Level, ParamCount };

  explicit ClipCurve(const std::array<uint8_t, ParamCount>& params);

  // Strict tests: a sample at exactly +-level stays, not-a-number passes.
  float operator()(float x) const {
    x = float(double(x) * double(gain_));
    if (x > level_) x = level_;
    if (x < -level_) x = -level_;
    return x;
  }

 private:
  float gain_;   // 1 .. about 10.96
  float level_;  // 0 .. about 0.996
};

// Hard clipper (type 2). No memory from one sample to the next.
using Clipper = SampleShaper<ClipCurve>;

}  // namespace sp
