// The two-pole state-variable filter: coefficient end points, the order of the
// state updates and the pass-through selector.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "dsp/denormal_offset.h"
#include "dsp/state_variable_filter.h"

namespace sp {
namespace {

TEST(StateVariableFilter, FrequencyScaleIsSinglePrecisionPiOver88200) {
  EXPECT_EQ(std::bit_cast<uint32_t>(SvfFrequencyScale), 0x38156593u);
  EXPECT_EQ(double(SvfFrequencyScale), 3.561896664905362e-05);
}

TEST(StateVariableFilter, CoefficientEndPoints) {
  struct Case {
    float frequency, resonance, f, q;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1e-24f, 1.0f},                // F is the offset alone; Q's offset vanishes in the rounding
      {44100.0f, 0.0f, 1.0f, 1.0f},              // the rounded sine of the rounded pi/2
      {22050.0f, 1.0f, 0x1.6a09e6p-1f, 1e-24f},  // sin of the rounded pi/4, by MPFR
      {508.0f, 0.5f, 0x1.28716cp-6f, 0.5f},
  };
  for (const Case& c : cases) {
    StateVariableFilter svf;
    svf.setCoefficients(c.frequency, c.resonance);
    EXPECT_EQ(svf.frequencyCoefficient(), c.f) << c.frequency;
    EXPECT_EQ(svf.dampingCoefficient(), c.q) << c.resonance;
  }
  StateVariableFilter mid;
  mid.setCoefficients(22050.0f, 0.0f);
  EXPECT_NEAR(mid.frequencyCoefficient(), 0.70710678, 1e-7);
}

TEST(StateVariableFilter, FirstSilentStepIsTinyButNotZero) {
  StateVariableFilter svf;
  svf.setCoefficients(1000.0f, 0.5f);
  EXPECT_EQ(svf.process(0.0f, SvfOutput::LowPass), 1e-24f);
  for (float v : {svf.high(), svf.band(), svf.notch()}) {
    EXPECT_NE(v, 0.0f);
    EXPECT_LT(std::fabs(v), 1e-20f);
    EXPECT_TRUE(std::isnormal(v));
  }
}

// F = Q = 1 keeps the numbers small integers: a wrong update order (old low
// in the high-pass, new band, ...) shows in the second and third steps.
TEST(StateVariableFilter, StepOrderUsesNewLowAndOldBand) {
  StateVariableFilter svf;
  svf.setCoefficients(44100.0f, 0.0f);
  struct Step {
    float in, low, high, band, notch;
  };
  const Step steps[] = {
      {1.0f, 1e-24f, 1.0f, 1.0f, 1.0f},
      {0.0f, 1.0f, -2.0f, -1.0f, -1.0f},
      {0.0f, 1e-24f, 1.0f, 1e-24f, 1.0f},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(svf.process(s.in, SvfOutput::Notch), s.notch);
    EXPECT_EQ(svf.low(), s.low);
    EXPECT_EQ(svf.high(), s.high);
    EXPECT_EQ(svf.band(), s.band);
  }
}

TEST(StateVariableFilter, SelectorsReturnTheirOutputAndLowPassPassesDirectCurrent) {
  const int selectors[] = {SvfOutput::LowPass, SvfOutput::HighPass, SvfOutput::BandPass, SvfOutput::Notch};
  for (int selector : selectors) {
    StateVariableFilter svf;
    svf.setCoefficients(2000.0f, 0.25f);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i) y = svf.process(1.0f, selector);
    const float expected[] = {0, svf.low(), svf.high(), svf.band(), svf.notch()};
    EXPECT_EQ(y, expected[selector]);
    // At rest the input (scaled by Q) sits in the low-pass state.
    EXPECT_NEAR(svf.low(), 0.75f, 1e-5f);
    EXPECT_NEAR(svf.high(), 0.0f, 1e-5f);
    EXPECT_NEAR(svf.band(), 0.0f, 1e-5f);
  }
}

TEST(StateVariableFilter, InputSelectorPassesBitForBitAndKeepsTheState) {
  StateVariableFilter a, b;
  a.setCoefficients(3000.0f, 0.7f);
  b.setCoefficients(3000.0f, 0.7f);
  for (int i = 0; i < 200; ++i) {
    const float x = float(std::sin(i * 0.3));
    const float low = a.low(), high = a.high(), band = a.band(), notch = a.notch();
    const float odd = std::bit_cast<float>(0x7FC12345u);  // a payload survives
    EXPECT_EQ(std::bit_cast<uint32_t>(a.process(odd, SvfOutput::Input)), 0x7FC12345u);
    EXPECT_EQ(a.process(-x, SvfOutput::Input), -x);
    EXPECT_EQ(a.low(), low);
    EXPECT_EQ(a.high(), high);
    EXPECT_EQ(a.band(), band);
    EXPECT_EQ(a.notch(), notch);
    EXPECT_EQ(a.process(x, SvfOutput::BandPass), b.process(x, SvfOutput::BandPass));
  }
}

TEST(StateVariableFilter, CoefficientChangeKeepsTheStates) {
  StateVariableFilter svf;
  svf.setCoefficients(5000.0f, 0.2f);
  for (int i = 0; i < 10; ++i) svf.process(0.5f, SvfOutput::LowPass);
  const float low = svf.low(), band = svf.band();
  svf.setCoefficients(100.0f, 0.9f);
  EXPECT_EQ(svf.low(), low);
  EXPECT_EQ(svf.band(), band);
}

// The offset's shortcut against the sum it stands for, bit for bit: the
// values either side of its threshold and of the smallest magnitude the sum
// leaves alone (2^-54), the offset itself, zeros, denormals, infinities,
// not-a-numbers with payloads, then every 4099th bit pattern.
TEST(DenormalOffset, ShortcutGivesTheSumsBits) {
  auto sum = [](float v) { return float(double(v) + DenormalOffset); };
  auto check = [&](uint32_t bits) {
    const float v = std::bit_cast<float>(bits);
    ASSERT_EQ(std::bit_cast<uint32_t>(addDenormalOffset(v)), std::bit_cast<uint32_t>(sum(v))) << std::hex << bits;
  };
  const uint32_t edges[] = {0x26800000u, 0x267FFFFFu, 0x26800001u, 0xA6800000u, 0xA67FFFFFu,  // +-2^-50
                            0x24800000u, 0x247FFFFFu, 0xA4800000u, 0xA47FFFFFu,               // +-2^-54
                            0x179ABE15u, 0x979ABE15u,                                         // +-1e-24
                            0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u,
                            0x7F800000u, 0xFF800000u, 0x7F7FFFFFu, 0x3F800000u, 0xBF800000u,
                            0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0x7FA00001u, 0xFF800001u};
  for (uint32_t bits : edges) check(bits);
  // Around the thresholds, every pattern.
  for (uint32_t centre : {0x26800000u, 0x24800000u, 0xA6800000u, 0xA4800000u})
    for (uint32_t d = 0; d < 4096; ++d) {
      check(centre + d);
      check(centre - d);
    }
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4099) check(uint32_t(bits));
  EXPECT_EQ(addDenormalOffset(0.0f), 1e-24f);
  EXPECT_EQ(addDenormalOffset(0.5f), 0.5f);
}

// Runs of the inline step are refused for a not-a-number in the input or in
// any state, and only then.
TEST(StateVariableFilter, InlineRunsRefuseNotANumbers) {
  const float nan = std::bit_cast<float>(0x7FC00000u);
  const float inf = std::numeric_limits<float>::infinity();
  const SvfValues clean{0.5, 0.5, 0.1f, -0.2f, 0.3f, inf};
  const float input[] = {0.0f, -inf, 1e-40f, 0.25f};
  EXPECT_TRUE(svfRunnable(clean, input, 4));
  EXPECT_TRUE(svfRunnable(clean, nullptr, 0));
  for (size_t i = 0; i < 4; ++i) {
    float withNan[] = {0.0f, -inf, 1e-40f, 0.25f};
    withNan[i] = -nan;
    EXPECT_FALSE(svfRunnable(clean, withNan, 4)) << i;
    EXPECT_TRUE(svfRunnable(clean, withNan, i)) << i;  // the not-a-number beyond the count
  }
  for (int state = 0; state < 4; ++state) {
    SvfValues v = clean;
    float* states[] = {&v.low, &v.high, &v.band, &v.notch};
    *states[state] = nan;
    EXPECT_FALSE(svfRunnable(v, input, 4)) << state;
  }
}

// The inline step on the filter's values against process(), bit for bit:
// every selector, coefficients from random bytes, input from loud to below
// the offset's threshold, with infinities (whose not-a-numbers then fill the
// states) and zeros of both signs now and then; the states are compared
// after every step. A not-a-number coming in is for process() alone.
TEST(StateVariableFilter, InlineStepMatchesProcessBitForBit) {
  std::mt19937 gen(515);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  const float specials[] = {std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            -0.0f,
                            0.0f,
                            1e-40f,
                            0x1p-50f,
                            -0x1p-51f,
                            3e38f};
  const float scales[] = {1.0f, 1e-3f, 1e-14f, 1e-16f, 1e-22f, 1e-26f, 0.0f};
  for (int scenario = 0; scenario < 60; ++scenario) {
    StateVariableFilter plain;
    plain.setCoefficients(float(gen() % 44101), float(double(gen() % 256) / 255.0));
    StateVariableFilter fast = plain;
    const int selector = 1 + scenario % 4;
    const float scale = scales[size_t(scenario) % std::size(scales)];
    for (int i = 0; i < 3000; ++i) {
      // A stretch of silence after the first half lets the states decay
      // below the threshold.
      const uint32_t pick = gen() % 2048;
      float x = i > 1500 && scenario % 3 == 0 ? 0.0f : level(gen) * scale;
      if (scenario % 5 == 4 && pick < std::size(specials)) x = specials[pick];
      SvfValues v = fast.values();
      const float a = svfStep(v, x, selector);
      fast.setStates(v);
      const float b = plain.process(x, selector);
      ASSERT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)) << scenario << " " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(fast.low()), std::bit_cast<uint32_t>(plain.low())) << scenario << " " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(fast.high()), std::bit_cast<uint32_t>(plain.high())) << scenario << " " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(fast.band()), std::bit_cast<uint32_t>(plain.band())) << scenario << " " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(fast.notch()), std::bit_cast<uint32_t>(plain.notch())) << scenario << " " << i;
    }
  }
}

}  // namespace
}  // namespace sp
