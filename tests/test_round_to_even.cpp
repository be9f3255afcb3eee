// The inline rounding to the nearest integer (ties to even) against worked
// values, and against std::nearbyint over the ranges the chorus uses it on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "dsp/round_to_even.h"

namespace sp {
namespace {

TEST(RoundToEven, TiesGoToTheEvenNeighbour) {
  struct Case {
    double x, rounded;
  };
  const Case cases[] = {{0.0, 0.0},
                        {0.5, 0.0},
                        {1.5, 2.0},
                        {2.5, 2.0},
                        {3.5, 4.0},
                        {0.49999999999999994, 0.0},
                        {1.0000000000000002, 1.0},
                        {535.5, 536.0},
                        {534.5, 534.0},
                        {88199.5, 88200.0},
                        {176399.49, 176399.0},
                        {2251799813685247.5, 2251799813685248.0},
                        {2251799813685246.5, 2251799813685246.0}};
  for (const Case& c : cases) EXPECT_EQ(roundToEven(c.x), c.rounded) << c.x;
}

TEST(RoundToEven, MatchesNearbyintOverTheChorusRanges) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> delay(0.0, 536.0), position(88000.0, 176400.0);
  for (int i = 0; i < 200000; ++i) {
    const double a = i % 2 == 0 ? delay(gen) : position(gen);
    // Halves too, where the ties are.
    const double x = i % 7 == 0 ? std::floor(a) + 0.5 : a;
    ASSERT_EQ(std::bit_cast<uint64_t>(roundToEven(x)), std::bit_cast<uint64_t>(std::nearbyint(x))) << x;
  }
}

}  // namespace
}  // namespace sp
