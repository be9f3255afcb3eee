/*
 * Checks floats for finiteness through runKernel, though the kernel uses no lane type, so each
 * form runs the same plain loop.
 */
#include "dsp/lanes/finite_check.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

struct AllFinite {
  template <typename L>
  static bool run(const float* v, size_t count) {
    // Not-a-numbers and infinities fail the comparison.
    int32_t finite = -1;
    // Each float ANDs in -1 or 0; with count 0 the mask stays -1, so the answer is true.
    for (size_t i = 0; i < count; ++i) finite &= std::fabs(v[i]) <= std::numeric_limits<float>::max() ? -1 : 0;
    return finite != 0;
  }
};

}  // namespace

bool allFinite(const float* v, size_t count) { return runKernel<AllFinite>(v, count); }

}  // namespace sp
