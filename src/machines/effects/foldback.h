#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "machines/effects/sample_shaper.h"

namespace sp {

// The foldback curve: amplifies a sample by drive/2.55 + 1 and folds the part
// beyond +-threshold/255 back below it, the excess scaled by fold/255 before
// and after the fold. A threshold byte of 0 leaves no room below it: every
// sample collapses to 0.
class FoldCurve {
 public:
  enum Param { Drive, Threshold, Fold, ParamCount };

  explicit FoldCurve(const std::array<uint8_t, ParamCount>& params);

  float operator()(float x) const {
    if (collapsed_) return 0.0f;
    x = float(double(x) * double(drive_));
    if (x > threshold_) return folded(double(x) - double(threshold_));
    if (x < -threshold_) return -folded(-double(x) - double(threshold_));
    return x;
  }

 private:
  // Magnitude of a sample whose excess over the threshold is `excess`: the
  // scaled excess wraps every 2 x threshold and is scaled once more.
  float folded(double excess) const {
    const float u = float(excess * double(fold_));
    const float r = float(std::fmod(double(u), double(period_)));
    const float r2 = float(double(r) * double(fold_));
    return threshold_ > r2 ? float(double(threshold_) - double(r2)) : float(double(r2) - double(threshold_));
  }

  bool collapsed_;
  float drive_;  // 1 .. about 100.6
  float threshold_;
  float fold_;
  float period_;  // 2 x threshold
};

// Foldback distortion (type 15). No memory.
using Foldback = SampleShaper<FoldCurve>;

}  // namespace sp
