// The shared lookup tables and the random source against the numbers they are
// defined by.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/random.h"
#include "dsp/tables.h"

namespace sp {
namespace {

const Tables& T() { return Tables::shared(); }

TEST(Random, FifteenBitLinearCongruentialSequence) {
  Random r(1);
  // state = state * 214013 + 2531011; result (state >> 16) & 0x7FFF
  EXPECT_EQ(r.next(), 41);
  EXPECT_EQ(r.next(), 18467);
  EXPECT_EQ(r.next(), 6334);
  EXPECT_EQ(r.next(), 26500);
  Random u(1);
  EXPECT_EQ(u.unit(), float(41.0 / 32767.0));
}

TEST(Random, SkipLandsWhereSteppingDoes) {
  // Expected states worked out by stepping s = s * 214013 + 2531011 mod 2^32.
  struct Case {
    uint32_t seed;
    uint64_t steps;
    uint32_t expected;
  };
  for (const Case c : {Case{1, 0, 0x1u},
                       {1, 1, 0x29e2c0u},
                       {1, 2, 0xc823f683u},
                       {1, 3, 0x18be873au},
                       {1, 64, 0x7323f41u},
                       {1, 1000, 0xafd940c9u},
                       {1, 65536, 0xe47d0001u},
                       {1, 1234567, 0x7fd8309eu},
                       {0xdeadbeefu, 0, 0xdeadbeefu},
                       {0xdeadbeefu, 1, 0xc7a1ddf6u},
                       {0xdeadbeefu, 2, 0x42185ce1u},
                       {0xdeadbeefu, 3, 0xc92c4c20u},
                       {0xdeadbeefu, 64, 0x54dfb42fu},
                       {0xdeadbeefu, 1000, 0x458f3777u},
                       {0xdeadbeefu, 65536, 0x602beefu},
                       {0xdeadbeefu, 1234567, 0xb98d8964u},
                       // The sequence repeats every 2^32 steps; 2^32 - 1 steps undo one.
                       {0xdeadbeefu, uint64_t(1) << 32, 0xdeadbeefu},
                       {0xc7a1ddf6u, (uint64_t(1) << 32) - 1, 0xdeadbeefu},
                       {1, (uint64_t(1) << 32) + 1000, 0xafd940c9u}}) {
    Random r(c.seed);
    r.skip(c.steps);
    EXPECT_EQ(r.state(), c.expected) << c.seed << " + " << c.steps;
  }
  // And against next() itself, count by count, from the state every engine starts at.
  Random stepped(T().randomStateAfterBuild);
  for (uint64_t n = 0; n < 300; ++n) {
    Random jumped(T().randomStateAfterBuild);
    jumped.skip(n);
    ASSERT_EQ(jumped.state(), stepped.state()) << n;
    stepped.next();
  }
}

TEST(Tables, EveryEngineStartsAfterTheTableDraws) {
  Random r(1);
  for (int i = 0; i < 2048 + NoiseTableSize; ++i) r.next();
  EXPECT_EQ(T().randomStateAfterBuild, r.state());
  // The dropped noise row takes the first 2048 numbers, the noise table the next ones.
  Random again(1);
  for (int i = 0; i < 2048; ++i) again.next();
  EXPECT_EQ(T().noise[0], again.unit());
}

TEST(Tables, SineCycle) {
  EXPECT_EQ(T().sine[0], 0.0f);
  EXPECT_FLOAT_EQ(T().sine[512], 0.99999970f);
}

TEST(Tables, EnvelopeCurveEntries) {
  struct Case {
    int i;
    int root;
    int cubic;
  };
  for (const Case c : {Case{0, 65535, 65535},
                       {1, 55793, 65535},
                       {128, 32768, 65519},
                       {512, 19195, 64511},
                       {1024, 10427, 57343},
                       {1536, 4548, 37887},
                       {2047, 8, 96}}) {
    EXPECT_EQ(T().rootCurve[size_t(c.i)], c.root) << c.i;
    EXPECT_EQ(T().cubicCurve[size_t(c.i)], c.cubic) << c.i;
  }
}

TEST(Tables, EnvelopeBlendValues) {
  struct Case {
    uint32_t shape;
    float t;
    double expected;
  };
  for (const Case c : {Case{0, 0.0f, 0.999985},
                       {0, 0.1f, 0.998978},
                       {0, 0.25f, 0.984360},
                       {0, 0.5f, 0.874983},
                       {0, 0.75f, 0.578103},
                       {0, 0.9f, 0.271229},
                       {32768, 0.0f, 0.999969},
                       {32768, 0.1f, 0.718227},
                       {32768, 0.25f, 0.638605},
                       {32768, 0.5f, 0.517021},
                       {32768, 0.75f, 0.323735},
                       {32768, 0.9f, 0.148608},
                       {65280, 0.0f, 0.999969},
                       {65280, 0.1f, 0.439673},
                       {65280, 0.25f, 0.295583},
                       {65280, 0.5f, 0.161883},
                       {65280, 0.75f, 0.071366},
                       {65280, 0.9f, 0.026963}})
    EXPECT_NEAR(envelopeBlend(T(), c.shape, c.t), c.expected, 5e-7) << c.shape << " " << c.t;
  EXPECT_EQ(envelopeBlend(T(), 0, 0.0f), float(65534.0 / 65535.0));
  EXPECT_EQ(envelopeBlend(T(), 65280, 0.0f), float(65533.0 / 65535.0));
  for (uint32_t shape : {0u, 32768u, 65280u}) {
    EXPECT_EQ(envelopeBlend(T(), shape, 1.0f), 0.0f);
    EXPECT_EQ(envelopeBlend(T(), shape, 7.5f), 0.0f);
    // Just below 1 the index would be 2048: the last entry is read instead.
    EXPECT_EQ(envelopeBlend(T(), shape, 0.99990f), envelopeBlend(T(), shape, 2047.0f / 2048.0f));
  }
}

TEST(Tables, WaveLookup) {
  EXPECT_EQ(waveLookup(T(), 0.0f), 1e-24f);
  EXPECT_EQ(waveLookup(T(), 0.25f), float(double(T().sine[512]) + DenormalOffset));
  EXPECT_FLOAT_EQ(waveLookup(T(), 0.25f), 0.99999970f);
  // A negative phase wraps: -0.25 reads entry 1536, sin(6.28 x 1536/2048) =
  // sin(4.71) = -0.999997139 (worked out in float32 from the table formula).
  EXPECT_EQ(waveLookup(T(), -0.25f), float(double(T().sine[1536]) + DenormalOffset));
  EXPECT_EQ(waveLookup(T(), -0.25f), -0.999997139f);
  // a = 2.5 rounds to the even index 2 with fraction +0.5: halfway between
  // entries 2 and 3 (0.00613277 and 0.00919909), 0.00766593171.
  const float c = T().sine[2], n = T().sine[3];
  const float v = float(double(c) + (double(n) - double(c)) * 0.5);
  EXPECT_EQ(waveLookup(T(), 2.5f / 2048.0f), float(double(v) + DenormalOffset));
  EXPECT_EQ(waveLookup(T(), 2.5f / 2048.0f), 0.00766593171f);
  // A negative fraction extends the line from c through n backwards: a = 0.75
  // rounds to 1, fraction -0.25, so entry 1 minus a quarter of the step to
  // entry 2: 0.00229980843.
  const float c1 = T().sine[1], n1 = T().sine[2];
  const float w = float(double(c1) + (double(n1) - double(c1)) * -0.25);
  EXPECT_EQ(waveLookup(T(), 0.75f / 2048.0f), float(double(w) + DenormalOffset));
  EXPECT_EQ(waveLookup(T(), 0.75f / 2048.0f), 0.00229980843f);
  // The sine row is not closed: one cycle per 2048 entries, far phases wrap.
  EXPECT_EQ(waveLookup(T(), 1.0f), 1e-24f);
  EXPECT_EQ(waveLookup(T(), 1.0e9f), 1e-24f);
}

TEST(Tables, NoiseReaderSharesOnePositionAndWraps) {
  NoiseReader noise(T());
  const float first = noise.next();
  EXPECT_EQ(first, T().noise[1]);
  for (int i = 1; i < NoiseTableSize - 1; ++i) noise.next();
  EXPECT_EQ(noise.next(), T().noise[0]);  // entry 0 only after 1048575 reads
  EXPECT_EQ(noise.next(), first);         // after 1048576 reads the cycle repeats
}

}  // namespace
}  // namespace sp
