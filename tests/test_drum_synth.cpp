// The drum synth: triggers, the every-8-frames pitch updates, layer order on
// the shared noise stream, and its place in the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/random.h"
#include "dsp/tables.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "machines/generators/drum_synth.h"
#include "machines/param_rows.h"

namespace sp {
namespace {

using Row = std::vector<uint8_t>;

const Tables& T() { return Tables::shared(); }

// A row that changes nothing, with some bytes set.
Row row(std::initializer_list<std::pair<int, int>> bytes) {
  Row r(DrumSynth::RowBytes, 255);
  for (auto [i, v] : bytes) r[size_t(i)] = uint8_t(v);
  return r;
}

// A drum synth built from row-major rows, with its own random source and
// noise reader.
struct DrumFixture {
  explicit DrumFixture(const std::vector<Row>& rows) {
    data = columnMajor(rows, DrumSynth::RowBytes);
    MachineRecord record;
    record.type = TypeDrumSynth;
    record.rowCount = int(rows.size());
    record.data = data;
    drum = std::make_unique<DrumSynth>(record, context);
  }
  // Renders `frames` frames; returns the left channel, checking that right equals left.
  std::vector<float> render(int frames, int* result = nullptr) {
    std::vector<float> buffer(size_t(frames) * 2, 7.0f);
    const int r = drum->work(buffer.data(), frames);
    if (result) *result = r;
    std::vector<float> left;
    for (int k = 0; k < frames; ++k) {
      EXPECT_EQ(buffer[size_t(2 * k)], buffer[size_t(2 * k + 1)]) << k;
      left.push_back(buffer[size_t(2 * k)]);
    }
    return left;
  }

  std::vector<uint8_t> data;
  Random random{T().randomStateAfterBuild};
  NoiseReader noise{T()};
  SynthContext context{T(), random, noise};
  std::unique_ptr<DrumSynth> drum;
};

// Tone layer: sweep 37 -> base 3 (starts at 2 x 64.5 - 795.5 < 0), long decay.
const Row ToneHit = row({{0, 37}, {1, 3}, {2, 40}, {3, 0}, {4, 200}, {5, 0}, {14, 254}});

TEST(DrumSynth, SoundingBeforeTheFirstTrigger) {
  DrumFixture f({});
  int result = 0;
  const auto out = f.render(10, &result);
  EXPECT_EQ(result, 1);  // every layer counts as sounding, at level 0
  EXPECT_EQ(out, std::vector<float>(10, 0.0f));
  EXPECT_EQ(f.noise.position(), 20u);  // noise and mixed layers read the noise anyway
}

TEST(DrumSynth, TriggerIsConsumedOnceAndRestartsTheLayer) {
  DrumFixture f({ToneHit, row({}), ToneHit});
  f.drum->tick();
  const auto first = f.render(300);
  EXPECT_NE(first[100], 0.0f);
  f.drum->tick();  // 255: the consumed trigger byte stays 0
  const auto second = f.render(300);
  f.drum->tick();
  const auto third = f.render(300);
  EXPECT_EQ(third, first);  // envelopes and phase start over
  EXPECT_NE(second, first);
  // Level 254 / 255 at the start of the hit: out = level x (envelope x sine).
  const float e = envelopeBlend(T(), 0, 0.0f);
  const float w = waveLookup(T(), 0.0f);
  EXPECT_EQ(first[0], float(double(float(254.0 / 255.0)) * double(float(double(e) * double(w)))));
  // Worked out: 254/255 x (65534/65535 x 1e-24) = 9.96063209e-25.
  EXPECT_EQ(first[0], 9.96063209e-25f);
}

TEST(DrumSynth, NegativeSweepRunsTheSineBackwards) {
  DrumFixture f({ToneHit});
  f.drum->tick();
  const auto out = f.render(2);
  // Frame 1 reads the phase one step of the (negative) start frequency on.
  const float f0 = float(37 * 21.5), f1 = float(3 * 21.5);
  const float frequency = float(double(f1) + double(envelopeBlend(T(), 0, 0.0f)) * (double(f1) - double(f0)));
  EXPECT_LT(frequency, -660.0f);
  const float phase = float(0.0 + double(frequency) * 0.5 / 44100.0);
  const float step = float(256.0 / 200.0 / 44100.0);
  const float e = envelopeBlend(T(), 0, step);
  const float w = waveLookup(T(), phase);
  EXPECT_LT(w, 0.0f);
  EXPECT_EQ(out[1], float(double(float(254.0 / 255.0)) * double(float(double(e) * double(w)))));
  // Worked out: start frequency 64.5 - 731 x 65534/65535 = -666.48883; the
  // phase one frame on is -0.00755656, where the sine is -0.0506190; times
  // the envelope (0.99998474) and 254/255: -0.050419718.
  EXPECT_EQ(frequency, -666.488831f);
  EXPECT_EQ(out[1], -0.050419718f);
}

TEST(DrumSynth, PitchIsUpdatedEveryEighthFrameOfACall) {
  // Root-curve pitch shape: the sweep moves from the first frames on.
  Row hit = ToneHit;
  hit[3] = 254;
  auto run = [&hit](std::initializer_list<int> calls) {
    DrumFixture f({hit});
    f.drum->tick();
    std::vector<float> out;
    for (int n : calls) {
      const auto block = f.render(n);
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  };
  const auto nine = run({9});
  EXPECT_EQ(nine, run({8, 1}));  // updates at frames 0 and 8
  EXPECT_EQ(run({16}), run({8, 8}));
  const auto fiveFour = run({5, 4});  // the second call updates at its own frame 0
  for (int k = 0; k < 9; ++k) {
    if (k < 6) EXPECT_EQ(fiveFour[size_t(k)], nine[size_t(k)]) << k;  // frame 5 still uses the old phase step
    else EXPECT_NE(fiveFour[size_t(k)], nine[size_t(k)]) << k;
  }
}

TEST(DrumSynth, NoiseLayerReadsBeforeTheMixedLayer) {
  // Noise layer only, level 255 is not possible: 254.
  DrumFixture f({row({{12, 100}, {13, 0}, {16, 254}})});
  f.drum->tick();
  const auto out = f.render(2);
  const double level = float(254.0 / 255.0);
  for (int k = 0; k < 2; ++k) {
    // Frame k: the noise layer takes entry 2k + 1, the silent mixed layer 2k + 2.
    const float r = float((double(T().noise[size_t(2 * k + 1)]) - 0.5) * 2.0);
    const float e = envelopeBlend(T(), 0, k == 0 ? 0.0f : float(256.0 / 100.0 / 44100.0));
    EXPECT_EQ(out[size_t(k)], float(level * double(float(double(e) * double(r))))) << k;
  }
  // Worked out from noise entries 1 and 3 (0.430891 and 0.928739 of the
  // random source after 2049 and 2051 draws): -0.137674198 and 0.85410291.
  EXPECT_EQ(out[0], -0.137674198f);
  EXPECT_EQ(out[1], 0.85410291f);
}

TEST(DrumSynth, ZeroTimesEndTheEnvelopesAfterOneFrame) {
  DrumFixture f({row(
      {{0, 10}, {1, 20}, {2, 0}, {4, 0}, {6, 30}, {7, 128}, {8, 0}, {10, 0}, {12, 0}, {14, 200}, {15, 200}, {16, 200}})});
  f.drum->tick();
  int result = 0;
  const auto out = f.render(6, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(out[0], 0.0f);
  for (int k = 1; k < 6; ++k) EXPECT_EQ(out[size_t(k)], 0.0f) << k;
  const auto later = f.render(4, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(later, std::vector<float>(4, 0.0f));
}

// In the engine: a trigger waits while the machine is outside its tick range,
// and the machine renders from its start tick to its end tick.
TEST(DrumSynth, TriggerWaitsForTheStartTick) {
  ImageBuilder b;
  BuilderMachine m{TypeDrumSynth, 3, 4, 0, {ToneHit, row({}), row({}), row({}), row({})}, {}};
  const int drum = b.add(m);
  b.connect(drum, 0).masterRows({{254, 8, 137}});
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  std::vector<float> out(200);
  std::vector<std::vector<float>> ticks;
  for (int t = 1; t <= 5; ++t) {
    engine.advanceTick();
    engine.renderBlock(out.data(), 100);
    ticks.push_back(out);
  }
  EXPECT_EQ(ticks[0], std::vector<float>(200, 0.0f));
  EXPECT_EQ(ticks[1], std::vector<float>(200, 0.0f));
  // Tick 3 starts the hit from its first frame, as a direct render does.
  DrumFixture direct({ToneHit});
  direct.drum->tick();
  const auto first = direct.render(100);
  const auto second = direct.render(100);
  for (int k = 0; k < 100; ++k) {
    ASSERT_EQ(ticks[2][size_t(2 * k)], first[size_t(k)]) << k;
    ASSERT_EQ(ticks[3][size_t(2 * k)], second[size_t(k)]) << k;
  }
  EXPECT_EQ(ticks[4], std::vector<float>(200, 0.0f));  // past the end tick
}

}  // namespace
}  // namespace sp
