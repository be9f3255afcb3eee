// The sines in vector lanes (the oscillators', the LFO's) against the
// one-argument exact functions, bit for bit, on both instruction sets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/lanes/simd_level.h"
#include "dsp/lanes/sine_lanes.h"
#include "dsp/lfo.h"

namespace sp {
namespace {

std::vector<double> arguments() {
  std::mt19937_64 gen(5);
  std::vector<double> x;
  // Ordinary ranges, huge and tiny magnitudes, signed zeros, infinities and
  // not-a-number (the exact path's cases), and a run of odd lengths.
  std::uniform_real_distribution<double> small(-10.0, 10.0), large(-1e7, 1e7);
  for (int i = 0; i < 20000; ++i) x.push_back(i % 3 == 0 ? large(gen) : small(gen));
  for (double v : {0.0, -0.0, 1e-300, -1e-300, 0x1p32, -0x1p32, 0x1p32 - 1.0, 1e300, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 3.141592653589793,
                   1.5707963267948966})
    x.push_back(v);
  return x;
}

TEST(SineLanes, MatchTheExactFunctionsBitForBit) {
  const std::vector<double> x = arguments();
  for (int n : {int(x.size()), 1, 3, 63, 64, 65}) {
    const size_t count = static_cast<size_t>(n);
    std::vector<float> fast(count), base(count), c1(count), c2(count), s2(count);
    sinToFloatLanes(x.data(), fast.data(), n);
    sinCosToFloatLanes(x.data(), s2.data(), c1.data(), n);
    {
      const ScopedSimdLevel baseline(SimdLevel::Baseline);
      sinToFloatLanes(x.data(), base.data(), n);
      sinCosToFloatLanes(x.data(), s2.data(), c2.data(), n);
    }
    for (int i = 0; i < n; ++i) {
      const uint32_t want = std::bit_cast<uint32_t>(sinToFloat(x[size_t(i)]));
      ASSERT_EQ(std::bit_cast<uint32_t>(fast[size_t(i)]), want) << x[size_t(i)];
      ASSERT_EQ(std::bit_cast<uint32_t>(base[size_t(i)]), want) << x[size_t(i)];
      ASSERT_EQ(std::bit_cast<uint32_t>(s2[size_t(i)]), want) << x[size_t(i)];
      const uint32_t wantCos = std::bit_cast<uint32_t>(cosToFloat(x[size_t(i)]));
      ASSERT_EQ(std::bit_cast<uint32_t>(c1[size_t(i)]), wantCos) << x[size_t(i)];
      ASSERT_EQ(std::bit_cast<uint32_t>(c2[size_t(i)]), wantCos) << x[size_t(i)];
    }
  }
}

// A run of LFO values equals the values one at a time, for a stopped LFO too,
// and leaves the phase where single steps leave it.
TEST(SineLanes, LfoRunMatchesSingleSteps) {
  for (int rate : {0, 1, 25, 255}) {
    Lfo a, b;
    a.setRate(rate);
    b.setRate(rate);
    a.phase = b.phase = rate == 0 ? 2.5 : 1000.0;
    for (int run : {1, 7, 32, 64, 5}) {
      float values[64];
      a.nextRun(values, run);
      for (int i = 0; i < run; ++i) ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(b.next()));
      ASSERT_EQ(a.phase, b.phase);
    }
  }
}

}  // namespace
}  // namespace sp
