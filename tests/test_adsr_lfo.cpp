// The envelope and the LFO against their defined sequences.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/adsr.h"
#include "dsp/lfo.h"

namespace sp {
namespace {

Adsr makeAdsr(int a, int d, float s, int t, int r) {
  Adsr env;
  env.attackTime = a;
  env.decayTime = d;
  env.sustainLevel = s;
  env.sustainTime = t;
  env.releaseTime = r;
  return env;
}

std::vector<float> take(Adsr& env, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(env.next());
  return v;
}

TEST(Adsr, NewEnvelopeIsFinishedAndSilent) {
  Adsr env = makeAdsr(4, 4, 0.5f, 2, 4);
  EXPECT_TRUE(env.finished());
  EXPECT_EQ(env.next(), 0.0f);
  EXPECT_TRUE(env.finished());
}

TEST(Adsr, FullSequenceReleasesByItselfAfterTheSustainTime) {
  Adsr env = makeAdsr(4, 4, 0.5f, 2, 4);
  env.trigger();
  const std::vector<float> expected = {0,    0.25f, 0.5f, 0.75f, 1,      0.875f, 0.75f,  0.625f,
                                       0.5f, 0.5f,  0.5f, 0.5f,  0.375f, 0.25f,  0.125f, 0};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_FALSE(env.finished()) << i;
    EXPECT_EQ(env.next(), expected[i]) << i;
  }
  EXPECT_TRUE(env.finished());
  EXPECT_EQ(take(env, 3), std::vector<float>(3, 0.0f));
}

TEST(Adsr, EarlyReleaseFallsFromTheLevelReached) {
  Adsr env = makeAdsr(4, 4, 0.5f, 2, 4);
  env.trigger();
  EXPECT_EQ(take(env, 3), (std::vector<float>{0, 0.25f, 0.5f}));
  env.release();
  EXPECT_EQ(env.next(), 0.5f);
  EXPECT_EQ(env.next(), 0.375f);
  env.release();  // a second release neither restarts nor shortens the running one
  EXPECT_EQ(take(env, 4), (std::vector<float>{0.25f, 0.125f, 0, 0}));
  EXPECT_TRUE(env.finished());
}

TEST(Adsr, RewindSustainOnlyInSustain) {
  Adsr env = makeAdsr(4, 4, 0.5f, 2, 4);
  env.trigger();
  take(env, 2);  // in the attack
  env.rewindSustain();
  EXPECT_EQ(env.counter, 2);
  take(env, 6);  // counter = A + D: not yet past it
  env.rewindSustain();
  EXPECT_EQ(env.counter, 8);
  take(env, 1);  // counter 9
  env.rewindSustain();
  EXPECT_EQ(env.counter, 8);
  // The full T + 1 sustain samples follow again, then the release.
  EXPECT_EQ(take(env, 3), (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(env.released);
  EXPECT_EQ(env.next(), 0.5f);  // first release sample
  EXPECT_TRUE(env.released);
  env.rewindSustain();  // releasing: untouched
  EXPECT_EQ(env.counter, 1);
  EXPECT_EQ(env.next(), 0.375f);
}

TEST(Adsr, ZeroLengthsAndLengthChangesMidStage) {
  // A = D = 0: the first value is S.
  Adsr flat = makeAdsr(0, 0, 0.25f, 1, 0);
  flat.trigger();
  EXPECT_EQ(take(flat, 2), (std::vector<float>{0.25f, 0.25f}));
  // A release of length 0 yields the held level once and is finished after it.
  EXPECT_FALSE(flat.finished());
  EXPECT_EQ(flat.next(), 0.25f);
  EXPECT_TRUE(flat.finished());
  EXPECT_EQ(flat.next(), 0.0f);

  // Shortening the attack below the counter moves into the decay at once.
  Adsr env = makeAdsr(8, 4, 0.5f, 2, 4);
  env.trigger();
  take(env, 3);  // 0, 1/8, 2/8
  env.attackTime = 2;
  EXPECT_EQ(env.next(), 0.875f);  // c = 3: decay (1 - 1/4) x 0.5 + 0.5
}

// Runs of values against single steps, bit for bit and state for state:
// random lengths (zeros included), triggers, releases, sustain rewinds and
// length changes between runs, runs of every length from 0 to 80.
TEST(Adsr, RunMatchesSingleSteps) {
  std::mt19937 gen(8);
  auto upTo = [&](int n) { return int(gen() % uint32_t(n + 1)); };
  for (int scenario = 0; scenario < 400; ++scenario) {
    const int scale = scenario % 4 == 0 ? 3 : 120;
    Adsr run = makeAdsr(upTo(scale), upTo(scale), float(upTo(255)) / 255.0f, upTo(scale), upTo(scale));
    Adsr steps = run;
    for (int event = 0; event < 30; ++event) {
      switch (gen() % 7) {
        case 0:
          run.trigger();
          steps.trigger();
          break;
        case 1:
          run.release();
          steps.release();
          break;
        case 2:
          run.rewindSustain();
          steps.rewindSustain();
          break;
        case 3: {
          const int a = upTo(scale), r = upTo(scale);
          run.attackTime = steps.attackTime = a;
          run.releaseTime = steps.releaseTime = r;
          break;
        }
        default: break;
      }
      const int n = upTo(80);
      std::vector<float> got(size_t(n) + 1, -1.0f);
      run.nextRun(got.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[size_t(i)]), std::bit_cast<uint32_t>(steps.next()))
            << "scenario " << scenario << " event " << event << " sample " << i;
      ASSERT_EQ(got[size_t(n)], -1.0f);  // nothing beyond the run
      ASSERT_EQ(run.counter, steps.counter);
      ASSERT_EQ(run.released, steps.released);
      ASSERT_EQ(std::bit_cast<uint32_t>(run.level), std::bit_cast<uint32_t>(steps.level));
    }
  }
}

TEST(Lfo, FirstValuesAndSkip) {
  Lfo lfo;
  lfo.reset();
  lfo.setRate(255);
  EXPECT_EQ(lfo.step, 1.0 / 44100.0 * 32.0);
  EXPECT_EQ(lfo.next(), 0.5f);
  const float s = 0x1.7c6f8ap-11f;  // float(sin(float(32 / 44100))), by MPFR
  EXPECT_EQ(lfo.next(), float((double(s) + 1.0) * 0.5));
  EXPECT_NEAR(double(float((double(s) + 1.0) * 0.5)), 0.5003628, 1e-7);

  // skip adds frames x step in one addition; stepping adds step n times.
  Lfo a, b;
  a.setRate(77);
  b.setRate(77);
  const double start = a.phase;
  a.skip(1000);
  EXPECT_EQ(a.phase, 1000.0 * a.step + start);
  for (int i = 0; i < 1000; ++i) b.next();
  EXPECT_NEAR(a.phase, b.phase, 1e-12);

  Lfo stopped;
  stopped.setRate(0);
  stopped.phase = 1.0;
  stopped.skip(500);
  EXPECT_EQ(stopped.phase, 1.0);
}

}  // namespace
}  // namespace sp
