// The six biquad responses against their cookbook values.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "dsp/biquad.h"
#include "dsp/exact_math.h"
#include "dsp/lanes/biquad_chains.h"
#include "dsp/lanes/biquad_setup_run.h"
#include "dsp/lanes/simd_level.h"

namespace sp {
namespace {

TEST(Biquad, LowPassAt1000HzAndItsStepResponse) {
  Biquad f;
  f.setup(Biquad::LowPass, 1000.0f, 1.0f);
  EXPECT_NEAR(f.b0, 0.00473043, 1e-8);
  EXPECT_NEAR(f.b1, 0.00946086, 1e-8);
  EXPECT_EQ(f.b2, f.b0);
  EXPECT_NEAR(f.a1, -1.84850, 1e-5);
  EXPECT_NEAR(f.a2, 0.867419, 1e-6);
  const double expected[] = {0.00473043, 0.0229355, 0.0572146, 0.104788};
  for (double e : expected) EXPECT_NEAR(f.process(1.0f), e, 2e-7);
}

TEST(Biquad, TypesShareTheFeedbackCoefficients) {
  Biquad low;
  low.setup(Biquad::LowPass, 3210.0f, 2.5f);
  for (int type = 2; type <= 6; ++type) {
    Biquad f;
    f.setup(type, 3210.0f, 2.5f);
    EXPECT_EQ(f.a1, low.a1) << type;
    EXPECT_EQ(f.a2, low.a2) << type;
    EXPECT_NE(f.b0, low.b0) << type;
  }
  Biquad all;
  all.setup(Biquad::AllPass, 3210.0f, 2.5f);
  EXPECT_EQ(all.b2, 1.0f);  // a0 / a0
  EXPECT_EQ(all.b0, all.a2);
  Biquad notch;
  notch.setup(Biquad::Notch, 3210.0f, 2.5f);
  EXPECT_EQ(notch.b1, notch.a1);
  EXPECT_EQ(notch.b0, notch.b2);
  Biquad band;
  band.setup(Biquad::BandPassPeak, 3210.0f, 2.5f);
  EXPECT_EQ(band.b1, 0.0f);
  EXPECT_EQ(band.b2, -band.b0);
}

TEST(Biquad, SetupKeepsTheHistory) {
  Biquad f;
  f.setup(Biquad::LowPass, 500.0f, 0.7f);
  f.process(1.0f);
  f.process(0.5f);
  const Biquad before = f;
  f.setup(Biquad::HighPass, 9000.0f, 3.0f);
  EXPECT_EQ(f.x1, before.x1);
  EXPECT_EQ(f.x2, before.x2);
  EXPECT_EQ(f.y1, before.y1);
  EXPECT_EQ(f.y2, before.y2);
  // The next output continues from that history with the new coefficients.
  const float y = float(((double(f.b1) * 0.5 + double(f.b0) * 0.25) + double(f.b2) * 1.0) -
                        double(f.a1) * double(before.y1) - double(f.a2) * double(before.y2));
  EXPECT_EQ(f.process(0.25f), y);

  Biquad silent;
  silent.setup(Biquad::Notch, 100.0f, 10.0f);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(silent.process(0.0f), 0.0f);
}

// Biquad::setup as its definition reads, every step in double and rounded to
// float where the definition rounds (the set-up takes single-operation steps
// in float, which must give these bits): b0, b1, b2, a1, a2.
std::array<float, 5> cookbookSetup(int type, float cutoff, float q) {
  const float w0 = float(double(cutoff) * double(BiquadTwoPi) / 44100.0);
  const SinCos sc = sinCosToFloat(double(w0));
  const double s = double(sc.sin), c = double(sc.cos);
  const double alpha = double(float(s / (double(q) * 2.0)));
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  switch (type) {
    case Biquad::LowPass: b0 = b2 = float((1.0 - c) * 0.5), b1 = float(1.0 - c); break;
    case Biquad::HighPass: b0 = b2 = float((1.0 + c) * 0.5), b1 = float(-(1.0 + c)); break;
    case Biquad::BandPassSkirt: b0 = float(s * 0.5), b2 = float(-s * 0.5); break;
    case Biquad::BandPassPeak: b0 = alpha, b2 = -alpha; break;
    case Biquad::Notch: b0 = b2 = 1.0, b1 = float(c * -2.0); break;
    case Biquad::AllPass: b0 = float(1.0 - alpha), b1 = float(c * -2.0), b2 = float(1.0 + alpha); break;
  }
  const double a0 = float(1.0 + alpha), a1 = float(c * -2.0), a2 = float(1.0 - alpha);
  return {float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

// Every response's set-up against its definition, bit for bit, over cutoffs
// across the band and at its ends and resonances from far below the voice's
// range (alpha large, a0 large) to far above it (alpha tiny).
TEST(Biquad, SetupGivesTheBitsOfTheDefinitionsDoubleSteps) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> band(0.0f, 22050.0f), exponent(-12.0f, 8.0f);
  const float ends[] = {0.0f, 1e-30f, 10.2813425f, 22050.0f, 11025.0f};
  for (int type = Biquad::LowPass; type <= Biquad::AllPass; ++type)
    for (int i = 0; i < 20000; ++i) {
      const float cutoff = i < 5 ? ends[i] : band(gen);
      const float q = std::exp2(exponent(gen));
      Biquad f;
      f.setup(type, cutoff, q);
      const std::array<float, 5> got = {f.b0, f.b1, f.b2, f.a1, f.a2};
      const std::array<float, 5> want = cookbookSetup(type, cutoff, q);
      for (int k = 0; k < 5; ++k)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[size_t(k)]), std::bit_cast<uint32_t>(want[size_t(k)]))
            << "coefficient " << k << ", type " << type << ", cutoff " << cutoff << ", q " << q;
    }
}

// Cutoffs (Hz) whose sine (the first two) or cosine (the last two) of the
// set-up's angle the fast path leaves to the exact one.
constexpr float HardCutoffs[] = {10.2813425f, 10.99259f, 11.2365532f, 11.4948978f};

// The set-ups of a run of frames in lanes against Biquad::setup, bit for bit,
// on the processor's widest vector unit and on the baseline: every type (and
// ones out of range), cutoffs over the whole band and at its ends, resonances
// over the voice's range and beyond, runs of every length.
TEST(BiquadLanes, MatchTheScalarSetupBitForBit) {
  std::mt19937 gen(31);
  std::uniform_real_distribution<float> band(0.0f, 22050.0f), low(0.0f, 40.0f), q(0.001f, 12.0f);
  // Cutoffs whose sine or cosine the fast path leaves to the exact one, and
  // the ends of the voice's range.
  const std::vector<float> special = {HardCutoffs[0], HardCutoffs[1], HardCutoffs[2], HardCutoffs[3], 10.0f,
                                      22000.0f,       0.0f,           22050.0f,       11025.0f,       1e-30f};
  int checked = 0;
  for (int scenario = 0; scenario < 6000; ++scenario) {
    const int type = scenario % 9 - 1;  // -1 and 7 are pass-throughs
    const int n = 1 + scenario % BiquadCoefficientRun::MaxFrames;
    const float resonance = scenario % 11 == 0 ? 0.0392157f : q(gen);
    std::vector<float> cutoff(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int pick = int(gen() % 16);
      cutoff[size_t(i)] = pick == 0 ? special[gen() % special.size()] : pick == 1 ? low(gen) : band(gen);
    }
    BiquadCoefficientRun fast, base;
    biquadSetupRun(type, resonance, cutoff.data(), n, fast);
    {
      const ScopedSimdLevel baseline(SimdLevel::Baseline);
      biquadSetupRun(type, resonance, cutoff.data(), n, base);
    }
    for (int i = 0; i < n; ++i) {
      Biquad want;
      want.setup(type, cutoff[size_t(i)], resonance);
      const float wanted[] = {want.b0, want.b1, want.b2, want.a1, want.a2};
      const float gotFast[] = {fast.b0[i], fast.b1[i], fast.b2[i], fast.a1[i], fast.a2[i]};
      const float gotBase[] = {base.b0[i], base.b1[i], base.b2[i], base.a1[i], base.a2[i]};
      for (int c = 0; c < 5; ++c) {
        ASSERT_EQ(std::bit_cast<uint32_t>(gotFast[c]), std::bit_cast<uint32_t>(wanted[c]))
            << "coefficient " << c << ", type " << type << ", cutoff " << cutoff[size_t(i)] << ", q " << resonance;
        ASSERT_EQ(std::bit_cast<uint32_t>(gotBase[c]), std::bit_cast<uint32_t>(wanted[c]))
            << "baseline, coefficient " << c << ", type " << type << ", cutoff " << cutoff[size_t(i)];
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 194616);
}

// Filter pairs stepped side by side in lanes, on both instruction sets,
// against a Biquad per chain and side processing frame by frame: outputs and
// history over runs of every length, coefficients that change at any frame
// (from real set-ups and random ones), inputs with infinities, zeros of both
// signs, subnormals and the processor's own not-a-number.
TEST(BiquadChains, StepLikeBiquadsFrameByFrame) {
  std::mt19937 gen(59);
  std::uniform_real_distribution<float> band(10.0f, 22000.0f), q(0.04f, 10.0f), unit(-1.0f, 1.0f);
  volatile float zero = 0.0f;
  const float specials[] = {zero / zero, std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1e-41f, -3e38f};
  constexpr int Chains = BiquadChains::Chains;
  for (int set = 0; set < 2; ++set) {
    const ScopedSimdLevel level(set == 0 ? SimdLevel::Avx2 : SimdLevel::Baseline);
    BiquadChains chains{};
    Biquad want[Chains][2];
    for (int run = 0; run < 400; ++run) {
      const int n = 1 + run % BiquadChains::MaxFrames;
      float in[BiquadChains::MaxFrames][Chains][2];
      for (int c = 0; c < Chains; ++c) {
        for (int i = 0; i < n; ++i) {
          if (i == 0 || gen() % 3 == 0) {
            Biquad f;
            if (gen() % 4 == 0) {
              f.b0 = unit(gen);
              f.b1 = unit(gen) * 2.0f;
              f.b2 = unit(gen);
              f.a1 = unit(gen) * 2.0f;
              f.a2 = unit(gen) * 0.99f;
            } else {
              f.setup(1 + int(gen() % 6), band(gen), q(gen));
            }
            want[c][0].copyCoefficients(f);
            want[c][1].copyCoefficients(f);
          }
          chains.b0[i][c] = want[c][0].b0;
          chains.b1[i][c] = want[c][0].b1;
          chains.b2[i][c] = want[c][0].b2;
          chains.a1[i][c] = want[c][0].a1;
          chains.a2[i][c] = want[c][0].a2;
          for (int side = 0; side < 2; ++side) {
            const float x = gen() % 50 == 0 ? specials[gen() % std::size(specials)] : unit(gen);
            in[i][c][side] = x;
            (side == 0 ? chains.left : chains.right)[i][c] = x;
          }
        }
      }
      // A chain that met a not-a-number or an infinity starts afresh.
      for (int c = 0; c < Chains; ++c)
        for (int side = 0; side < 2; ++side)
          if (!std::isfinite(want[c][side].y1) || !std::isfinite(want[c][side].y2) || run % 37 == 0) {
            want[c][side].x1 = want[c][side].x2 = want[c][side].y1 = want[c][side].y2 = 0.0f;
            chains.x1[side][c] = chains.x2[side][c] = chains.y1[side][c] = chains.y2[side][c] = 0.0f;
          }
      // The coefficients of frame i are those stored before it.
      BiquadChains before = chains;
      stepBiquadChains(chains, n);
      for (int c = 0; c < Chains; ++c) {
        for (int side = 0; side < 2; ++side) {
          Biquad& f = want[c][side];
          for (int i = 0; i < n; ++i) {
            f.b0 = before.b0[i][c];
            f.b1 = before.b1[i][c];
            f.b2 = before.b2[i][c];
            f.a1 = before.a1[i][c];
            f.a2 = before.a2[i][c];
            const float y = f.process(in[i][c][side]);
            const float got = (side == 0 ? chains.left : chains.right)[i][c];
            ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(y))
                << "set " << set << ", run " << run << ", chain " << c << ", side " << side << ", frame " << i;
          }
          ASSERT_EQ(std::bit_cast<uint32_t>(chains.x1[side][c]), std::bit_cast<uint32_t>(f.x1)) << run;
          ASSERT_EQ(std::bit_cast<uint32_t>(chains.x2[side][c]), std::bit_cast<uint32_t>(f.x2)) << run;
          ASSERT_EQ(std::bit_cast<uint32_t>(chains.y1[side][c]), std::bit_cast<uint32_t>(f.y1)) << run;
          ASSERT_EQ(std::bit_cast<uint32_t>(chains.y2[side][c]), std::bit_cast<uint32_t>(f.y2)) << run;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sp
