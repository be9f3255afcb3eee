#pragma once
#include <cmath>

namespace sp {

// The value of a linear ramp from `fromValue` at tick `fromTick` to `toValue`
// at tick `toTick` (> fromTick) at `tick`, rounded to the nearest integer
// (ties to even). The song source's "A..B: X..Y" automation writes these.
inline int rampValue(int fromTick, int toTick, int fromValue, int toValue, int tick) {
  const double step = double(toValue - fromValue) * double(tick - fromTick) / double(toTick - fromTick);
  return fromValue + int(std::lrint(step));
}

}  // namespace sp
