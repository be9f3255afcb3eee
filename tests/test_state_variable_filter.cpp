// The two-pole state-variable filter: coefficient end points, the order of the
// state updates and the pass-through selector.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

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
      {0.0f, 0.0f, 1e-24f, 1.0f},  // F is the offset alone; Q's offset vanishes in the rounding
      {44100.0f, 0.0f, 1.0f, 1.0f},  // the rounded sine of the rounded pi/2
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

}  // namespace
}  // namespace sp
