// The effect machines: their curves, filters and delay lines against the
// numbers they are defined by, and the row handling they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/lanes/finite_check.h"
#include "dsp/lanes/reverb_run.h"
#include "dsp/lanes/simd_level.h"
#include "dsp/state_variable_filter.h"
#include "dsp/tables.h"
#include "machines/effects/chorus.h"
#include "machines/effects/clipper.h"
#include "machines/effects/filter_chain.h"
#include "machines/effects/foldback.h"
#include "machines/effects/ratio_shaper.h"
#include "machines/effects/reverb.h"
#include "machines/effects/stereo_delay.h"
#include "machines/effects/stereo_filter.h"
#include "machines/param_rows.h"

namespace sp {
namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Builds machine M from row-major rows, stored column-major as in the image.
template <class M>
std::unique_ptr<M> makeWith(const Rows& rows) {
  const std::vector<uint8_t> columns = columnMajor(rows, rows.empty() ? 0 : rows[0].size());
  MachineRecord record;
  record.rowCount = int(rows.size());
  record.data = columns;
  return std::make_unique<M>(record);  // the rows are copied
}

// A machine built from `rows` with its first row applied.
template <class M>
std::unique_ptr<M> ticked(const Rows& rows) {
  auto m = makeWith<M>(rows);
  m->tick();
  return m;
}

// Runs `machine` over `input` (interleaved stereo) in one block.
std::vector<float> run(Machine& machine, std::vector<float> input) {
  EXPECT_TRUE(machine.work(input.data(), int(input.size() / 2)));
  return input;
}

// Runs `machine` over `input` in blocks of the given frame counts, cycling.
std::vector<float> runInBlocks(Machine& machine, std::vector<float> input, std::vector<int> blocks) {
  const int frames = int(input.size() / 2);
  for (int f = 0, b = 0; f < frames; ++b) {
    const int n = std::min(blocks[size_t(b) % blocks.size()], frames - f);
    EXPECT_EQ(machine.work(input.data() + 2 * f, n), 1);
    f += n;
  }
  return input;
}

std::vector<float> testSignal(int frames, double leftStep = 0.013, double rightStep = 0.021) {
  std::vector<float> v(size_t(frames) * 2);
  for (int f = 0; f < frames; ++f) {
    v[2 * size_t(f)] = float(0.8 * std::sin(f * leftStep) + 0.1 * std::sin(f * 0.37));
    v[2 * size_t(f) + 1] = float(0.6 * std::sin(f * rightStep + 1.0));
  }
  return v;
}

float one(Machine& m, float x) { return run(m, {x, x})[0]; }

constexpr float Offset = 1e-24f;

// ---------------------------------------------------------------- distortion

TEST(Clipper, GainAndStrictClipLevel) {
  const float level = float(127.0 / 255.0);
  auto plain = ticked<Clipper>({{0, 127}});  // gain 1
  EXPECT_EQ(one(*plain, 0.3f), 0.3f);
  EXPECT_EQ(one(*plain, 0.6f), level);
  EXPECT_EQ(one(*plain, -0.6f), -level);
  EXPECT_EQ(one(*plain, level), level);
  EXPECT_TRUE(std::isnan(one(*plain, std::nanf(""))));

  auto loud = ticked<Clipper>({{51, 254}});  // gain 51/25.5 + 1 = 3
  EXPECT_EQ(one(*loud, 0.1f), float(double(0.1f) * 3.0));
  EXPECT_EQ(one(*loud, -0.5f), -float(254.0 / 255.0));

  auto mute = ticked<Clipper>({{200, 0}});
  for (float x : {0.7f, -0.7f, 0.0f}) EXPECT_EQ(one(*mute, x), 0.0f);
}

TEST(RatioShaper, CompressesTheExcessAboveTheThreshold) {
  // threshold 0.2, ratio 4, gain 51/255 x 20 = 4
  auto shaper = ticked<RatioShaper>({{51, 4, 51}});
  EXPECT_FLOAT_EQ(one(*shaper, 0.6f), 1.2f);
  EXPECT_FLOAT_EQ(one(*shaper, -0.6f), -1.2f);
  EXPECT_FLOAT_EQ(one(*shaper, 0.1f), 0.4f);
  EXPECT_FALSE(std::signbit(one(*shaper, -0.0f)));
  EXPECT_FALSE(std::signbit(one(*shaper, 0.0f)));

  auto halving = ticked<RatioShaper>({{0, 2, 51}});
  EXPECT_FLOAT_EQ(one(*halving, 0.3f), 0.6f);
  auto silent = ticked<RatioShaper>({{0, 2, 0}});
  EXPECT_EQ(one(*silent, 0.9f), 0.0f);
}

TEST(RatioShaper, RatioOneIsAPlainGainAndRatioZeroActsAsOne) {
  const float g = float(100.0 / 255.0 * 20.0);
  for (uint8_t ratio : {uint8_t(1), uint8_t(0)}) {
    auto shaper = ticked<RatioShaper>({{30, ratio, 100}});
    for (float x : {0.05f, 0.5f, -0.9f, 3.0f}) EXPECT_EQ(one(*shaper, x), float(double(x) * g)) << int(ratio);
  }
}

TEST(Foldback, FoldsTheExcessBackBelowTheThreshold) {
  auto fold = ticked<Foldback>({{0, 254, 127}});
  EXPECT_NEAR(one(*fold, 1.5f), 0.87108f, 1e-5f);
  EXPECT_NEAR(one(*fold, -1.5f), -0.87108f, 1e-5f);
  EXPECT_EQ(one(*fold, 0.5f), 0.5f);

  // A steep drive and full fold: a triangle between 0 and T in magnitude.
  const float t = float(100.0 / 255.0);
  auto steep = ticked<Foldback>({{200, 100, 254}});
  for (int i = -400; i <= 400; ++i) {
    const float y = one(*steep, float(i) / 100.0f);
    EXPECT_LE(std::fabs(y), t);
    EXPECT_EQ(std::signbit(y), i < 0) << i;
  }
}

TEST(Foldback, FoldZeroClipsHardAndThresholdZeroSilences) {
  const float t = float(100.0 / 255.0);
  auto clip = ticked<Foldback>({{0, 100, 0}});
  EXPECT_EQ(one(*clip, 0.9f), t);
  EXPECT_EQ(one(*clip, -0.9f), -t);
  EXPECT_EQ(one(*clip, t), t);
  EXPECT_EQ(one(*clip, -t), -t);

  auto collapsed = ticked<Foldback>({{50, 0, 127}});
  for (float x : {0.5f, -0.25f, 0.0f, 1e-30f}) EXPECT_EQ(one(*collapsed, x), 0.0f);
}

TEST(Distortion, ChannelsAreIndependent) {
  std::vector<std::unique_ptr<Machine>> machines;
  machines.push_back(ticked<Clipper>({{120, 90}}));
  machines.push_back(ticked<RatioShaper>({{60, 3, 40}}));
  machines.push_back(ticked<Foldback>({{80, 120, 200}}));
  const std::vector<float> in = testSignal(64);
  std::vector<float> swapped = in;
  for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  for (auto& m : machines) {
    const std::vector<float> out = run(*m, in);
    const std::vector<float> outSwapped = run(*m, swapped);
    for (size_t i = 0; i < out.size(); i += 2) {
      EXPECT_EQ(out[i], outSwapped[i + 1]);
      EXPECT_EQ(out[i + 1], outSwapped[i]);
    }
  }
}

TEST(Distortion, BytesPersistUntilARowCarriesThem) {
  // Bytes start at 0 (gain 1, level 0) and 255 keeps the old value.
  auto clip = makeWith<Clipper>({{255, 100}, {51, 255}, {255, 255}});
  EXPECT_EQ(one(*clip, 0.5f), 0.0f);
  clip->tick();
  EXPECT_EQ(one(*clip, 0.2f), 0.2f);
  clip->tick();
  EXPECT_EQ(one(*clip, 0.1f), float(double(0.1f) * 3.0));
  clip->tick();
  clip->tick();  // past the last row: nothing changes
  EXPECT_EQ(one(*clip, 0.9f), float(100.0 / 255.0));
}

// ---------------------------------------------------------------- filters

TEST(StereoFilter, CoefficientsFromCutoffAndResonanceShared) {
  auto filter = makeWith<StereoFilter>({{1, 127, 64}, {3, 255, 255}, {255, 255, 200}});
  EXPECT_EQ(filter->filterLeft().frequencyCoefficient(), 0.0f);  // nothing before the first row
  filter->tick();
  StateVariableFilter reference;
  reference.setCoefficients(float(127 * (44100.0 / 255.0)), float(64.0 / 255.0));
  EXPECT_EQ(filter->filterLeft().frequencyCoefficient(), reference.frequencyCoefficient());
  EXPECT_EQ(filter->filterLeft().dampingCoefficient(), reference.dampingCoefficient());
  EXPECT_EQ(filter->filterRight().frequencyCoefficient(), reference.frequencyCoefficient());
  EXPECT_EQ(filter->filterRight().dampingCoefficient(), reference.dampingCoefficient());

  filter->tick();  // mode only
  EXPECT_EQ(filter->filterLeft().dampingCoefficient(), reference.dampingCoefficient());
  filter->tick();  // resonance only: recomputed from the stored cutoff
  reference.setCoefficients(float(127 * (44100.0 / 255.0)), float(200.0 / 255.0));
  EXPECT_EQ(filter->filterLeft().frequencyCoefficient(), reference.frequencyCoefficient());
  EXPECT_EQ(filter->filterRight().dampingCoefficient(), reference.dampingCoefficient());
}

TEST(StereoFilter, EachChannelRunsItsOwnFilterWithTheModeSelector) {
  for (int mode = 1; mode <= 4; ++mode) {
    auto filter = ticked<StereoFilter>({{uint8_t(mode), 40, 150}});
    StateVariableFilter left, right;
    left.setCoefficients(float(40 * (44100.0 / 255.0)), float(150.0 / 255.0));
    right.copyCoefficients(left);
    const std::vector<float> in = testSignal(300);
    const std::vector<float> out = runInBlocks(*filter, in, {1, 77, 13});
    for (size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], left.process(in[i], mode)) << mode << " " << i;
      ASSERT_EQ(out[i + 1], right.process(in[i + 1], mode)) << mode << " " << i;
    }
  }
}

TEST(StereoFilter, ModeZeroAndModesAboveFourPassTheInput) {
  for (uint8_t mode : {uint8_t(0), uint8_t(5), uint8_t(254)}) {
    auto filter = makeWith<StereoFilter>({{mode, 90, 30}, {1, 255, 255}});
    filter->tick();
    const std::vector<float> in = testSignal(50);
    EXPECT_EQ(run(*filter, in), in);
    EXPECT_EQ(filter->filterLeft().low(), 0.0f);
    EXPECT_EQ(filter->filterRight().band(), 0.0f);
    filter->tick();  // a row with the mode alone switches to low-pass at once
    EXPECT_NE(run(*filter, in), in);
    EXPECT_NE(filter->filterLeft().low(), 0.0f);
  }
}

// Stage k's blend and boost outputs, checked against a lone filter with the
// other two stages at mix 128 (input passed on).
TEST(FilterChain, StageOutputsBlendAndBoost) {
  const int blendOutput[] = {SvfOutput::HighPass, SvfOutput::Notch, SvfOutput::LowPass};
  const int boostOutput[] = {SvfOutput::LowPass, SvfOutput::BandPass, SvfOutput::HighPass};
  const uint8_t mixes[] = {0, 32, 128, 129, 254};
  for (int stage = 0; stage < 3; ++stage) {
    for (uint8_t mix : mixes) {
      std::vector<uint8_t> row = {128, 128, 128, 100, 60, 30, 120, 200, 10};
      row[size_t(stage)] = mix;
      auto chain = ticked<FilterChain>({row});
      StateVariableFilter reference;
      const uint8_t f = row[size_t(3 + 2 * stage)], r = row[size_t(4 + 2 * stage)];
      reference.setCoefficients(stage == 0 ? float(2 * f) : float(double(f) / 255.0 * 44100.0), float(r / 255.0));
      EXPECT_EQ(chain->filter(stage).frequencyCoefficient(), reference.frequencyCoefficient());
      EXPECT_EQ(chain->filter(stage).dampingCoefficient(), reference.dampingCoefficient());

      const std::vector<float> in = testSignal(200);
      const std::vector<float> out = run(*chain, in);
      for (size_t i = 0; i < in.size(); ++i) {
        const float x = in[i];
        float expected;
        if (mix <= 128) {
          const float y = reference.process(x, blendOutput[stage]);
          expected = float(double(y) + (double(x) - double(y)) * (mix / 128.0));
        } else {
          const double g = float((mix - 128) / 127.0 * 20.0);
          expected = float(double(reference.process(x, boostOutput[stage])) * g + double(x));
        }
        ASSERT_EQ(out[i], expected) << "stage " << stage << " mix " << int(mix) << " sample " << i;
      }
      EXPECT_NE(chain->filter(stage).low(), 0.0f);  // the filter steps even at mix 128
    }
  }
}

// Stage 1 at frequency byte 100 (200, F = sin(pi x 200/88200) = 0.00712373)
// and resonance 60 (Q = 1 - 60/255 = 0.764706), on the samples 1, 0, 0, 0.5,
// worked out in float32 from the filter steps: the high-pass blended with mix 32
// (a quarter of the input back), and the low-pass boosted with mix 200
// (gain 72/127 x 20 = 11.3386).
TEST(FilterChain, FirstStageAgainstWorkedValues) {
  struct Case {
    uint8_t mix;
    std::array<float, 4> expected;
  };
  for (const Case& c : {Case{32, {0.823529422f, -0.00315344171f, -0.0031652085f, 0.408587962f}},
                        Case{200, {1.0f, 0.000440016069f, 0.000877612736f, 0.501312792f}}}) {
    auto chain = ticked<FilterChain>({{c.mix, 128, 128, 100, 60, 0, 0, 0, 0}});
    // The signal on the left, silence on the right: both pass the one filter state.
    const std::vector<float> out = run(*chain, {1.0f, 0.0f, 0.0f, 0.5f});
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << "mix " << int(c.mix) << " sample " << i;
  }
}

TEST(FilterChain, LeftAndRightAlternateThroughOneState) {
  // Pure high-pass of stage 1 with the signal on the left only.
  auto chain = ticked<FilterChain>({{0, 128, 128, 200, 100, 50, 50, 50, 50}});
  std::vector<float> in(400, 0.0f);
  for (size_t i = 0; i < in.size(); i += 2) in[i] = (i / 2) % 20 < 10 ? 0.5f : -0.5f;
  const std::vector<float> out = runInBlocks(*chain, in, {3, 50});
  StateVariableFilter reference;
  reference.setCoefficients(400.0f, float(100.0 / 255.0));
  double rightEnergy = 0.0;
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i], reference.process(in[i], SvfOutput::HighPass)) << i;
    if (i % 2 == 1) rightEnergy += std::fabs(out[i]);
  }
  EXPECT_GT(rightEnergy, 1.0);
}

TEST(FilterChain, OnlyStagesWhoseBytesArriveAreRecomputed) {
  auto chain = makeWith<FilterChain>({{128, 128, 128, 10, 20, 30, 40, 50, 60},
                                      {255, 255, 255, 255, 255, 255, 90, 255, 255},
                                      {0, 0, 0, 255, 255, 255, 255, 255, 255}});
  chain->tick();
  const float f1 = chain->filter(0).frequencyCoefficient(), q1 = chain->filter(0).dampingCoefficient();
  const float f2 = chain->filter(1).frequencyCoefficient(), q3 = chain->filter(2).dampingCoefficient();
  chain->tick();
  EXPECT_EQ(chain->filter(1).frequencyCoefficient(), f2);
  EXPECT_EQ(chain->filter(1).dampingCoefficient(), float(1.0 - double(float(90.0 / 255.0))));
  EXPECT_EQ(chain->filter(0).frequencyCoefficient(), f1);
  EXPECT_EQ(chain->filter(0).dampingCoefficient(), q1);
  EXPECT_EQ(chain->filter(2).dampingCoefficient(), q3);
  chain->tick();  // mixes only
  EXPECT_EQ(chain->filter(1).dampingCoefficient(), float(1.0 - double(float(90.0 / 255.0))));
}

TEST(FilterChain, MixAt128GivesTheInputBack) {
  auto chain = ticked<FilterChain>({{128, 128, 128, 254, 254, 254, 254, 254, 254}});
  const std::vector<float> in = testSignal(500);
  EXPECT_EQ(run(*chain, in), in);
}

// ---------------------------------------------------------------- delays

std::vector<uint8_t> delayRow(uint8_t dryL, uint8_t dryR, uint8_t wetL, uint8_t wetR, uint8_t lenL, uint8_t lenR,
                              uint8_t fbL, uint8_t fbR, uint8_t r6 = 0, uint8_t r7 = 0) {
  return {dryL, dryR, wetL, wetR, lenL, lenR, r6, r7, fbL, fbR};
}

TEST(StereoDelay, ImpulseReturnsAfterLengthTimes340ScaledByTheEchoLevel) {
  // Left: echo only, length 1, no feedback. Right: input level only.
  auto delay = ticked<StereoDelay>({delayRow(0, 254, 254, 0, 1, 3, 0, 0)});
  std::vector<float> in(2 * 1200, 0.0f);
  in[0] = 1.0f;
  for (size_t f = 0; f < 1200; ++f) in[2 * f + 1] = 0.5f;
  const std::vector<float> out = run(*delay, in);
  const float echo = float(double(float(254.0 / 255.0)) + double(Offset));
  const float right = float(double(float(0.5 * (254.0 / 255.0))) + double(Offset));
  for (size_t f = 0; f < 1200; ++f) {
    if (f == 340) ASSERT_EQ(out[2 * f], echo);
    else ASSERT_LT(std::fabs(out[2 * f]), 1e-23f) << f;
    ASSERT_EQ(out[2 * f + 1], right) << f;
  }
}

TEST(StereoDelay, FeedbackRepeatsTheEchoAndLengthZeroActsAsOne) {
  // Right channel: length byte 0, feedback 127, echo level 200.
  auto delay = ticked<StereoDelay>({delayRow(0, 0, 0, 200, 2, 0, 0, 127)});
  std::vector<float> in(2 * 1100, 0.0f);
  in[1] = 1.0f;
  const std::vector<float> out = runInBlocks(*delay, in, {100, 1, 339});
  const double wet = 200.0 / 255.0, fb = 127.0 / 255.0;
  EXPECT_NEAR(out[2 * 340 + 1], wet, 1e-6);
  EXPECT_NEAR(out[2 * 680 + 1], wet * fb, 1e-6);
  EXPECT_NEAR(out[2 * 1020 + 1], wet * fb * fb, 1e-6);
  EXPECT_LT(std::fabs(out[2 * 341 + 1]), 1e-20f);
  for (size_t f = 0; f < 1100; ++f) EXPECT_LT(std::fabs(out[2 * f]), 1e-20f);
}

TEST(StereoDelay, EchoesOutlastTheInputAndReservedBytesDoNothing) {
  auto a = ticked<StereoDelay>({delayRow(100, 90, 200, 180, 2, 5, 200, 150, 0, 0)});
  auto b = ticked<StereoDelay>({delayRow(100, 90, 200, 180, 2, 5, 200, 150, 254, 17)});
  std::vector<float> in = testSignal(700);
  in.resize(2 * 6000, 0.0f);
  const std::vector<float> out = run(*a, in);
  EXPECT_EQ(runInBlocks(*b, in, {512}), out);
  float tail = 0.0f;
  for (size_t i = 2 * 5000; i < out.size(); ++i) tail = std::max(tail, std::fabs(out[i]));
  EXPECT_GT(tail, 0.01f);
}

// Each line takes only the longest length its rows reach (a byte of 0 or no
// rows at all: 340 frames), not the 86360 frames a byte of 254 asks for.
TEST(StereoDelay, LinesHoldTheLongestLengthTheRowsReach) {
  const uint8_t K = 255;  // keeps the byte
  struct Case {
    Rows rows;
    int left, right;  // frames
  };
  const Case cases[] = {
      {{}, 340, 340},
      {{delayRow(0, 0, 0, 0, 0, 0, 0, 0)}, 340, 340},
      {{delayRow(0, 0, 0, 0, 2, 5, 0, 0)}, 680, 1700},
      {{delayRow(0, 0, 0, 0, 9, 1, 0, 0), delayRow(K, K, K, K, 3, K, K, K), delayRow(K, K, K, K, K, 254, K, K)},
       3060,
       86360},
      {{delayRow(K, K, K, K, K, K, K, K), delayRow(0, 0, 0, 0, 254, 0, 0, 0, 254, 254)}, 86360, 340},
  };
  for (const Case& c : cases) {
    const auto delay = makeWith<StereoDelay>(c.rows);
    EXPECT_EQ(delay->lineFramesLeft(), c.left) << c.rows.size() << " rows";
    EXPECT_EQ(delay->lineFramesRight(), c.right) << c.rows.size() << " rows";
  }
}

// A line that grows back after a shorter stretch still holds what was
// written beyond the shorter length. Left: 680 frames, an impulse into slot
// 500; then 340 frames for 80 frames (slot 600 once more, then 261..339);
// then 680 again from slot 0: the impulse returns 500 frames later.
TEST(StereoDelay, ALengthThatShrinksAndGrowsBackReadsTheOldSamples) {
  const uint8_t K = 255;
  auto delay = makeWith<StereoDelay>(
      {delayRow(0, 0, 254, 0, 2, 2, 0, 0), delayRow(K, K, K, K, 1, K, K, K), delayRow(K, K, K, K, 2, K, K, K)});
  delay->tick();
  std::vector<float> first(2 * 600, 0.0f);
  first[2 * 500] = 1.0f;
  run(*delay, first);
  delay->tick();
  run(*delay, std::vector<float>(2 * 80, 0.0f));
  EXPECT_EQ(delay->positionLeft(), 0);
  delay->tick();
  const std::vector<float> out = run(*delay, std::vector<float>(2 * 600, 0.0f));
  const float echo = float(double(float(254.0 / 255.0)) + double(Offset));
  for (size_t f = 0; f < 600; ++f) {
    if (f == 500) ASSERT_EQ(out[2 * f], echo);
    else ASSERT_LT(std::fabs(out[2 * f]), 1e-23f) << f;
  }
}

TEST(StereoDelay, NewLengthWrapsThePositionWithTheLengthInForce) {
  auto delay = makeWith<StereoDelay>({delayRow(0, 0, 0, 0, 2, 2, 0, 0), delayRow(0, 0, 0, 0, 1, 2, 0, 0)});
  delay->tick();
  run(*delay, std::vector<float>(2 * 500, 0.0f));
  EXPECT_EQ(delay->positionLeft(), 500);
  delay->tick();
  run(*delay, {0.0f, 0.0f});
  EXPECT_EQ(delay->positionLeft(), 501 % 340);  // slot 500 used once more, then wrapped
  EXPECT_EQ(delay->positionRight(), 501);
}

std::vector<float> leftRamp(int frames) {
  std::vector<float> v(size_t(frames) * 2, 0.0f);
  for (int f = 0; f < frames; ++f) v[2 * size_t(f)] = float(f);
  return v;
}

TEST(Chorus, DepthZeroReturnsTheLeftInputOfOneRingAgo) {
  auto chorus = ticked<Chorus>({{77, 0, 0}});
  const int ring = Chorus::RingFrames;
  std::vector<float> in = leftRamp(ring + 300);
  for (size_t f = 0; f < in.size() / 2; ++f) in[2 * f + 1] = -1.0f;
  const std::vector<float> out = runInBlocks(*chorus, in, {ring, 300});
  for (int f = 0; f < ring + 300; ++f) {
    const float expected = f < ring ? Offset : float(double(f - ring) + double(Offset));
    ASSERT_EQ(out[2 * size_t(f)], expected) << f;
    ASSERT_EQ(out[2 * size_t(f) + 1], out[2 * size_t(f)]) << f;
  }
}

// Rate 0 holds the delay at 1.1 x depth. Depth 5 gives D = 5.5: k rounds to 6
// (frac -0.5) and the taps round half-way positions to even, so on a ramp the
// wet signal is f - 6 on even frames and f - 4 on odd ones.
TEST(Chorus, RateZeroHoldsTheDelayAndTapsRoundToNearest) {
  auto chorus = ticked<Chorus>({{0, 5, 0}});
  const std::vector<float> out = runInBlocks(*chorus, leftRamp(400), {7, 64});
  for (int f = 8; f < 400; ++f) ASSERT_EQ(out[2 * size_t(f)], float(f % 2 == 0 ? f - 6 : f - 4)) << f;

  auto whole = ticked<Chorus>({{0, 10, 0}});  // D = 11 exactly
  const std::vector<float> held = run(*whole, leftRamp(300));
  for (int f = 12; f < 300; ++f) ASSERT_EQ(held[2 * size_t(f) + 1], float(f - 11)) << f;
}

TEST(Chorus, ModesCombineTheWetSignalWithTheFrame) {
  struct Case {
    uint8_t mode;
    float left, right;  // for y = 3 (delayed left), L = 14, R = 0.5
  };
  const Case cases[] = {{0, 3.0f, 3.0f},  {1, 17.0f, 3.5f}, {2, 11.0f, -2.5f}, {3, -11.0f, 2.5f},
                        {4, 42.0f, 1.5f}, {5, 14.0f, 0.5f}, {254, 14.0f, 0.5f}};
  for (const Case& c : cases) {
    auto chorus = ticked<Chorus>({{0, 10, c.mode}});
    std::vector<float> in = leftRamp(15);
    in[2 * 14 + 1] = 0.5f;
    const std::vector<float> out = run(*chorus, in);
    EXPECT_EQ(out[28], c.left) << int(c.mode);
    EXPECT_EQ(out[29], c.right) << int(c.mode);
  }
}

TEST(Chorus, RingHoldsLeftSamplesOnlyAndAdvancesInEveryMode) {
  auto rightOnly = ticked<Chorus>({{40, 30, 0}});
  std::vector<float> in = testSignal(500);
  for (size_t i = 0; i < in.size(); i += 2) in[i] = 0.0f;
  for (float y : run(*rightOnly, in)) ASSERT_EQ(y, Offset);

  // 50 frames in a pass-through mode, then wet only: the ring kept filling.
  auto chorus = makeWith<Chorus>({{0, 10, 9}, {255, 255, 0}});
  chorus->tick();
  const std::vector<float> ramp = leftRamp(60);
  const std::vector<float> first(ramp.begin(), ramp.begin() + 100);
  EXPECT_EQ(run(*chorus, first), first);
  chorus->tick();
  const std::vector<float> out = run(*chorus, std::vector<float>(ramp.begin() + 100, ramp.end()));
  for (int f = 0; f < 10; ++f) EXPECT_EQ(out[2 * size_t(f)], float(50 + f - 11));
}

TEST(Chorus, OscillatorSweepsTheDelay) {
  // On a ramp the wet signal is f - D(f), so the delay can be read back.
  auto chorus = ticked<Chorus>({{51, 200, 0}});  // 2 Hz, 20 .. 420 samples
  const int frames = 30000;
  const std::vector<float> out = runInBlocks(*chorus, leftRamp(frames), {4410});
  const double omega = float(51 / 25.5 * 2 * 3.14159 / 44100.0);
  for (int f : {500, 5512, 11025, 16537, 29999}) {
    const double d = (std::sin(f * omega) + 1.1) * 200.0;
    EXPECT_NEAR(f - out[2 * size_t(f)], d, 0.01) << f;
  }
}

// ---------------------------------------------------------------- reverb

TEST(Reverb, WetZeroGivesTheDryInputWhileTheCombsRun) {
  auto reverb = ticked<Reverb>({{200, 0, 100, 100, 0}});
  const std::vector<float> in = testSignal(100);
  const std::vector<float> out = run(*reverb, in);
  const double dry = float(200.0 / 255.0);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], float(double(in[i]) * dry));
  for (int j = 0; j < 8; ++j) EXPECT_EQ(reverb->comb(j).position(), 200 % CombLengths[size_t(j)]);
}

TEST(Reverb, BlendZeroSumsTheInputsOfTheEightCombs) {
  auto reverb = ticked<Reverb>({{0, 254, 254, 0, 0}});
  const std::vector<float> in = testSignal(3000);
  const std::vector<float> out = run(*reverb, in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], 8.0 * in[i] * (254.0 / 255.0), 8e-6) << i;
}

// Impulse on the left only, full blend: the even combs send it back on the left
// after length/2 frames, the odd ones on the right after (length - 1)/2.
TEST(Reverb, OddCombsCrossFeedTheChannels) {
  auto reverb = ticked<Reverb>({{0, 254, 0, 254, 0}});
  std::vector<float> in(2 * 700, 0.0f);
  in[0] = 1.0f;
  const std::vector<float> out = runInBlocks(*reverb, in, {1, 99, 600});
  std::vector<size_t> leftEchoes, rightEchoes;
  for (size_t f = 1; f < 700; ++f) {
    if (std::fabs(out[2 * f]) > 0.5f) leftEchoes.push_back(f);
    if (std::fabs(out[2 * f + 1]) > 0.5f) rightEchoes.push_back(f);
  }
  EXPECT_EQ(leftEchoes, (std::vector<size_t>{558, 594, 650, 678}));
  EXPECT_EQ(rightEchoes, (std::vector<size_t>{569, 605, 638, 689}));
  EXPECT_NEAR(out[2 * 569 + 1], (254.0 / 255.0) * (254.0 / 255.0), 1e-6);
}

TEST(Reverb, GuardReplacesQuietNotANumbersOnly) {
  struct Case {
    uint32_t bits;
    bool replaced;
  };
  const Case cases[] = {{0x7FC00000u, true},  {0xFFC00000u, true},  {0x7FFFFFFFu, true},  {0xFFFFFFFFu, true},
                        {0x7FC00001u, true},  {0x7F800000u, false}, {0xFF800000u, false}, {0x7FA00000u, false},
                        {0xFFBFFFFFu, false}, {0x7F800001u, false}};
  for (const Case& c : cases) {
    for (int channel = 0; channel < 2; ++channel) {
      auto reverb = ticked<Reverb>({{254, 254, 200, 127, 0}});
      std::vector<float> in(2 * 2000, 0.0f);
      in[size_t(channel)] = std::bit_cast<float>(c.bits);
      const std::vector<float> out = run(*reverb, in);
      const bool finite = std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
      EXPECT_EQ(finite, c.replaced) << std::hex << c.bits;
      if (c.replaced) {
        EXPECT_LT(std::fabs(out[0]) + std::fabs(out[1]), 1e-20f);
      }
    }
  }
}

TEST(Reverb, SilentTailIsTinyButNeverZero) {
  auto reverb = ticked<Reverb>({{254, 254, 254, 254, 0}});
  const std::vector<float> out = runInBlocks(*reverb, std::vector<float>(2 * 20000, 0.0f), {2414});
  for (float v : out) {
    ASSERT_NE(v, 0.0f);
    ASSERT_LT(std::fabs(v), 1e-20f);
  }
}

TEST(Reverb, ReservedByteChangesNothingAndBlocksDoNotMatter) {
  auto a = ticked<Reverb>({{150, 100, 200, 180, 0}});
  auto b = ticked<Reverb>({{150, 100, 200, 180, 254}});
  std::vector<float> in = testSignal(3000);
  in.resize(2 * 8000, 0.0f);
  EXPECT_EQ(run(*a, in), runInBlocks(*b, in, {1, 1000, 37}));
}

// Random input for the reverb's run tests: ordinary samples, tiny ones, now
// and then a quiet not-a-number, zeros of both signs and a loud sample, and
// with `outOfRange` a signalling not-a-number, infinities and huge samples
// too.
std::vector<float> reverbInput(std::mt19937& gen, int frames, bool outOfRange) {
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  const float specials[] = {std::bit_cast<float>(0x7FC00000u),
                            std::bit_cast<float>(0xFFC00001u),
                            1e-40f,
                            -0.0f,
                            3e4f,
                            std::bit_cast<float>(0x7FA00000u),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1e31f,
                            -3e38f};
  const uint32_t specialCount = outOfRange ? 10 : 5;
  std::vector<float> v(2 * size_t(frames));
  for (float& x : v) {
    const uint32_t pick = gen() % 4096;
    x = pick < specialCount ? specials[pick] : pick < 100 ? level(gen) * 1e-30f : level(gen);
  }
  return v;
}

// The combs in runs of up to 558 frames against the frame-by-frame form, bit
// for bit: random bytes, input with not-a-numbers and infinities, blocks of
// every length (runs split by blocks, blocks split into runs), parameters
// changing between blocks.
TEST(Reverb, RunsMatchTheFrameByFrameFormBitForBit) {
  std::mt19937 gen(4242);
  auto byte = [&]() { return uint8_t(gen() % 256); };
  const int lengths[] = {1, 2, 557, 558, 559, 1115, 1116, 1117, 2414, 3001};
  for (int scenario = 0; scenario < 24; ++scenario) {
    Rows rows;
    for (int r = 0; r < 6; ++r) rows.push_back({byte(), byte(), byte(), byte(), byte()});
    auto fast = ticked<Reverb>(rows);
    auto plain = ticked<Reverb>(rows);
    for (int block = 0; block < 14; ++block) {
      if (block % 3 == 2) {
        fast->tick();
        plain->tick();
      }
      const int frames = block % 2 == 0 ? lengths[gen() % std::size(lengths)] : int(1 + gen() % 1500);
      // Silent blocks in some scenarios: the combs' tails alone. Inputs out
      // of the runs' range in others, from the seventh block on.
      std::vector<float> a = scenario % 4 == 3 && block > 2 ? std::vector<float>(2 * size_t(frames), 0.0f)
                                                            : reverbInput(gen, frames, scenario % 3 == 0 && block > 5);
      std::vector<float> b = a;
      ASSERT_EQ(fast->work(a.data(), frames), 1);
      ASSERT_EQ(plain->workPlain(b.data(), frames), 1);
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
            << "scenario " << scenario << " block " << block << " sample " << i;
      for (int j = 0; j < 8; ++j) ASSERT_EQ(fast->comb(j).position(), plain->comb(j).position()) << j;
    }
  }
}

// The finiteness test that sends a block frame by frame: every length up to
// a few vectors and more, one value that is not finite at every position
// (infinities, not-a-numbers of both signs, a signalling one), against the
// largest, smallest and zero values that are; on both instruction sets.
TEST(StereoDelay, FinitenessTestFindsAnyValueThatIsNotFinite) {
  const float notFinite[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             std::bit_cast<float>(0x7F800001u)};
  const float finite[] = {3.4028235e38f, -3.4028235e38f, 1.4e-45f, -0.0f, 0.0f, 1.0f};
  for (const bool baseline : {false, true}) {
    const ScopedSimdLevel level(baseline ? SimdLevel::Baseline : simdLevel());
    for (size_t n = 1; n <= 40; ++n) {
      std::vector<float> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = finite[i % std::size(finite)];
      ASSERT_TRUE(allFinite(v.data(), n)) << n;
      for (size_t at = 0; at < n; ++at)
        for (const float bad : notFinite) {
          const float kept = v[at];
          v[at] = bad;
          ASSERT_FALSE(allFinite(v.data(), n)) << "length " << n << ", at " << at << ", baseline " << baseline;
          v[at] = kept;
        }
    }
  }
}

// The delay's stretches (frames in lanes up to the next wrap of either line)
// against the frame-by-frame form, bit for bit, on the processor's widest
// vector unit and on the baseline: random bytes, lengths that shorten
// between blocks (a position beyond the new line), blocks of every length
// (1, 339..341, 680, ...: stretches split by blocks and blocks by wraps),
// input with not-a-numbers and infinities in some blocks (which go frame by
// frame); the lines are compared through their positions and later output.
TEST(StereoDelay, StretchesMatchTheFrameByFrameFormBitForBit) {
  std::mt19937 gen(77);
  auto byte = [&]() { return uint8_t(gen() % 256); };
  const int lengths[] = {1, 2, 339, 340, 341, 679, 680, 681, 1020, 2414};
  for (int scenario = 0; scenario < 48; ++scenario) {
    Rows rows;
    for (int r = 0; r < 8; ++r) {
      std::vector<uint8_t> row(StereoDelay::ParamCount);
      for (uint8_t& b : row) b = gen() % 4 == 0 ? 255 : byte();
      // Short lines (1..4 steps) in most rows, so that the blocks wrap often.
      for (int length : {StereoDelay::LengthLeft, StereoDelay::LengthRight})
        if (row[size_t(length)] != 255 && gen() % 4 != 0) row[size_t(length)] = uint8_t(gen() % 5);
      rows.push_back(row);
    }
    auto fast = ticked<StereoDelay>(rows);
    auto plain = ticked<StereoDelay>(rows);
    const ScopedSimdLevel level(scenario % 2 == 1 ? SimdLevel::Baseline : SimdLevel::Avx2);
    for (int block = 0; block < 16; ++block) {
      if (block % 3 == 2) {
        fast->tick();
        plain->tick();
      }
      const int frames = block % 2 == 0 ? lengths[gen() % std::size(lengths)] : int(1 + gen() % 1500);
      const bool specials = scenario % 3 == 0 && block % 4 == 3;
      std::vector<float> a = reverbInput(gen, frames, specials);
      if (!specials)
        std::replace_if(
            a.begin(), a.end(), [](float v) { return std::isnan(v); }, 0.5f);
      std::vector<float> b = a;
      ASSERT_EQ(fast->work(a.data(), frames), 1);
      ASSERT_EQ(plain->workPlain(b.data(), frames), 1);
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
            << "scenario " << scenario << " block " << block << " sample " << i;
      ASSERT_EQ(fast->positionLeft(), plain->positionLeft()) << scenario << " " << block;
      ASSERT_EQ(fast->positionRight(), plain->positionRight()) << scenario << " " << block;
    }
  }
}

// The shapers (each sample through the curve alone) against the form with
// the division by the level of 1.0 and the product with it around the curve,
// bit for bit: every curve from random bytes, input of every kind (quiet and
// signalling not-a-numbers of both signs with payloads, infinities, zeros of
// both signs, subnormals, the largest floats): a signalling not-a-number
// comes out quiet, as the division would have left it.
template <class Shaper>
void checkShaperCurveAlone(std::mt19937& gen) {
  std::uniform_real_distribution<float> level(-4.0f, 4.0f);
  const uint32_t specials[] = {0x7FC00000u, 0xFFC00000u, 0x7FC12345u, 0xFFA00001u, 0x7F800001u, 0x7F800000u, 0xFF800000u,
                               0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu};
  for (int scenario = 0; scenario < 200; ++scenario) {
    std::vector<uint8_t> row(static_cast<size_t>(Shaper::ParamCount));
    for (uint8_t& b : row) b = uint8_t(gen() % 255);
    // Zeros and the largest bytes (the curves' end points) now and then.
    if (scenario % 5 == 1) row[gen() % row.size()] = 0;
    if (scenario % 5 == 2) row[gen() % row.size()] = 254;
    auto fast = ticked<Shaper>({row});
    std::array<uint8_t, Shaper::ParamCount> bytes{};
    std::copy_n(row.begin(), bytes.size(), bytes.begin());
    const typename Shaper::ShapeCurve curve(bytes);
    volatile double one = 1.0;  // not folded away: the division quiets a signalling not-a-number
    const int frames = int(1 + gen() % 300);
    std::vector<float> a(2 * size_t(frames));
    for (float& x : a) {
      const uint32_t pick = gen() % 64;
      x = pick < std::size(specials) ? std::bit_cast<float>(specials[pick]) : level(gen);
    }
    std::vector<float> b = a;
    ASSERT_TRUE(fast->work(a.data(), frames));
    for (float& x : b) x = float(double(curve(float(double(x) / one))) * one);
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << scenario << " " << i;
  }
}

TEST(Shapers, CurveAloneMatchesTheUnitLevelFormBitForBit) {
  std::mt19937 gen(31337);
  checkShaperCurveAlone<Clipper>(gen);
  checkShaperCurveAlone<RatioShaper>(gen);
  checkShaperCurveAlone<Foldback>(gen);
}

// The filter machines' inline runs against their plain forms (each sample
// through StateVariableFilter::process), bit for bit: random bytes (every
// mode, blend and boost stages), rows applied between blocks, blocks of
// every length, input loud, quiet, silent (the states decay towards the
// offset) and with not-a-numbers and infinities.
TEST(FilterMachines, RunsMatchThePlainFormBitForBit) {
  std::mt19937 gen(2024);
  auto byte = [&]() { return uint8_t(gen() % 256); };
  const float scales[] = {1.0f, 1e-9f, 1e-15f, 1e-20f, 0.0f};
  for (int scenario = 0; scenario < 40; ++scenario) {
    const bool chain = scenario % 2 == 0;
    const size_t params = chain ? size_t(FilterChain::ParamCount) : size_t(StereoFilter::ParamCount);
    Rows rows;
    for (int r = 0; r < 5; ++r) {
      std::vector<uint8_t> row(params);
      for (uint8_t& b : row) b = gen() % 3 == 0 ? 255 : byte();
      // The stereo filter's filter modes more often than its pass-through ones.
      if (!chain && r % 2 == 0) row[0] = uint8_t(1 + gen() % 4);
      rows.push_back(row);
    }
    std::unique_ptr<Machine> fast, plain;
    if (chain) {
      fast = ticked<FilterChain>(rows);
      plain = ticked<FilterChain>(rows);
    } else {
      fast = ticked<StereoFilter>(rows);
      plain = ticked<StereoFilter>(rows);
    }
    for (int block = 0; block < 10; ++block) {
      if (block % 3 == 2) {
        fast->tick();
        plain->tick();
      }
      const int frames = int(1 + gen() % 700);
      const float scale = scales[gen() % std::size(scales)];
      std::vector<float> a = reverbInput(gen, frames, scenario % 4 == 1);
      for (float& x : a) x *= scale;
      std::vector<float> b = a;
      ASSERT_EQ(fast->work(a.data(), frames), 1);
      if (chain) ASSERT_EQ(static_cast<FilterChain&>(*plain).workPlain(b.data(), frames), 1);
      else ASSERT_EQ(static_cast<StereoFilter&>(*plain).workPlain(b.data(), frames), 1);
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
            << "scenario " << scenario << " block " << block << " sample " << i;
    }
  }
}

// One run on the processor's widest vector unit against the baseline, from
// combs already holding a random history at random positions.
TEST(Reverb, RunKernelMatchesTheBaselineBitForBit) {
  std::mt19937 gen(99);
  for (int scenario = 0; scenario < 40; ++scenario) {
    std::vector<Comb> combs;
    for (int length : CombLengths) combs.emplace_back(length);
    const int warmUp = int(gen() % 3000);
    const std::vector<float> history = reverbInput(gen, warmUp, false);
    for (size_t t = 0; t < history.size(); ++t)
      for (Comb& c : combs) c.process(std::isnan(history[t]) ? 0.25f : history[t], 0.5, 0.5, 0.9);
    std::vector<Comb> other = combs;
    ReverbFactors f;
    f.dry = double(float(double(gen() % 256) / 255.0));
    f.wet = double(float(double(gen() % 256) / 255.0));
    f.feedback = double(float(double(gen() % 256) / 255.0 * 0.25 + double(0.73f)));
    f.blend = double(float(double(gen() % 256) / 255.0));
    f.keep = 1.0 - f.blend;
    const int frames = 1 + int(gen() % ReverbRunFrames);
    // Every fifth run has an input out of range: both refuse it untouched.
    const bool outOfRange = scenario % 5 == 4;
    std::vector<float> a = reverbInput(gen, frames, false);
    if (outOfRange) a[size_t(gen() % a.size())] = std::numeric_limits<float>::infinity();
    const std::vector<float> input = a;
    std::vector<float> b = a;
    ASSERT_EQ(reverbRun(combs.data(), a.data(), frames, f), !outOfRange);
    {
      const ScopedSimdLevel baseline(SimdLevel::Baseline);
      ASSERT_EQ(reverbRun(other.data(), b.data(), frames, f), !outOfRange);
    }
    if (outOfRange) {
      ASSERT_EQ(0, std::memcmp(a.data(), input.data(), a.size() * sizeof(float)));
      ASSERT_EQ(0, std::memcmp(b.data(), input.data(), b.size() * sizeof(float)));
    }
    for (size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i])) << scenario << " " << i;
    // Then the lines: the same samples come back out of both sets of combs.
    for (size_t j = 0; j < combs.size(); ++j) {
      ASSERT_EQ(combs[j].position(), other[j].position());
      for (int t = 0; t < combs[j].length(); ++t)
        ASSERT_EQ(combs[j].process(0.0f, 0.0, 1.0, 0.5), other[j].process(0.0f, 0.0, 1.0, 0.5)) << j << " " << t;
    }
  }
}

}  // namespace
}  // namespace sp
