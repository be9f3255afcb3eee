#pragma once
#include <cmath>

#include "dsp/tables.h"

namespace sp {

// The smallest magnitude at which adding DenormalOffset and rounding back to
// float gives the float itself: 2^-50. For |v| >= 2^-54 the nearest floats
// to v are at least 2^-78 away, and v + DenormalOffset (< 2^-79), rounded to
// double, stays within less than half that distance of v, so rounding it to
// float returns v; 2^-50 keeps a margin.
inline constexpr float DenormalOffsetAbsorbed = 0x1p-50f;

// float(double(v) + DenormalOffset): v itself when |v| >= 2^-50 (then the sum
// rounds back to v), else the sum. The same bits as the sum for every v
// (not-a-numbers take the sum). The comparison is a branch, not a data
// dependency, so a filter's serial chain skips the two conversions and the
// addition whenever its signal is not near silence.
inline float addDenormalOffset(float v) {
  if (std::fabs(v) >= DenormalOffsetAbsorbed) [[likely]]
    return v;
  return float(double(v) + DenormalOffset);
}

}  // namespace sp
