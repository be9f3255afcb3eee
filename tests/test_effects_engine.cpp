// Effect machines inside the engine: the factory builds them from their type
// codes, delays and reverbs run in every block, and an effect whose source
// produced nothing stays idle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/random.h"
#include "dsp/tables.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/effects/chorus.h"
#include "machines/effects/clipper.h"
#include "machines/effects/filter_chain.h"
#include "machines/effects/foldback.h"
#include "machines/effects/ratio_shaper.h"
#include "machines/effects/reverb.h"
#include "machines/effects/stereo_delay.h"
#include "machines/effects/stereo_filter.h"

namespace sp {
namespace {

template <class M>
bool builds(int type) {
  const std::vector<uint8_t> data(size_t(rowBytesFor(type, 0)), 0);
  MachineRecord record;
  record.type = type;
  record.rowCount = 1;
  record.data = data;
  Random random;
  NoiseReader noise(Tables::shared());
  SynthContext context{Tables::shared(), random, noise};
  const auto machine = createMachine(record, context);
  return dynamic_cast<M*>(machine.get()) != nullptr;
}

TEST(EffectsInEngine, FactoryBuildsEachEffectType) {
  EXPECT_TRUE(builds<Clipper>(TypeClipper));
  EXPECT_TRUE(builds<StereoFilter>(TypeStereoFilter));
  EXPECT_TRUE(builds<StereoDelay>(TypeStereoDelay));
  EXPECT_TRUE(builds<RatioShaper>(TypeRatioShaper));
  EXPECT_TRUE(builds<Chorus>(TypeChorus));
  EXPECT_TRUE(builds<FilterChain>(TypeFilterChain));
  EXPECT_TRUE(builds<Foldback>(TypeFoldback));
  EXPECT_TRUE(builds<Reverb>(TypeReverb));
}

// Renders `ticks` ticks in blocks of at most `block` frames and returns the
// master output.
std::vector<float> render(Engine& engine, int ticks, int block) {
  std::vector<float> out;
  std::vector<float> buffer(size_t(Engine::MaxBlockFrames) * 2);
  for (int t = 0; t < ticks; ++t) {
    engine.advanceTick();
    for (int done = 0; done < engine.samplesPerTick();) {
      const int n = std::min(block, engine.samplesPerTick() - done);
      engine.renderBlock(buffer.data(), n);
      out.insert(out.end(), buffer.begin(), buffer.begin() + 2 * n);
      done += n;
    }
  }
  return out;
}

// With nothing connected into them a delay and a reverb still run in every
// block: their offsets reach the master as a tiny, never-zero signal.
TEST(EffectsInEngine, DelayAndReverbRunInEveryBlockWithoutInput) {
  const BuilderMachine machines[] = {
      {TypeStereoDelay, 0, 65535, 0, {{0, 0, 254, 254, 1, 2, 0, 0, 200, 200}}, {}},
      {TypeReverb, 0, 65535, 0, {{0, 254, 254, 254, 0}}, {}},
  };
  for (const BuilderMachine& m : machines) {
    ImageBuilder builder(137, 8, 3);
    builder.masterRows({{254, 255, 255}});
    const int index = builder.add(m);
    builder.connect(index, 0);
    const std::vector<uint8_t> image = builder.build();
    Engine engine(parseSongImage(image));
    const std::vector<float> out = render(engine, 3, 1000);
    ASSERT_EQ(out.size(), size_t(3 * 2414 * 2));
    for (float v : out) {
      ASSERT_NE(v, 0.0f) << m.type;
      ASSERT_LT(std::fabs(v), 1e-20f) << m.type;
    }
  }
}

// A poly synth without tracks reports no signal, so the filter after it never
// runs and its buffer stays exactly zero; the filter chain after a reverb does
// run (a silent low state still yields offsets).
TEST(EffectsInEngine, EffectWhoseSourceReportedNothingDoesNotRun) {
  ImageBuilder builder(137, 8, 2);
  builder.masterRows({{254, 255, 255}});
  const int synth = builder.add({TypePolySynth, 0, 65535, 0, {}, {}});
  const int filter = builder.add({TypeStereoFilter, 0, 65535, 0, {{1, 100, 50}}, {}});
  const int reverb = builder.add({TypeReverb, 0, 65535, 0, {{0, 0, 200, 200, 0}}, {}});
  const int chain = builder.add({TypeFilterChain, 0, 65535, 0, {{0, 0, 0, 50, 50, 50, 50, 50, 50}}, {}});
  builder.connect(synth, filter).connect(filter, 0).connect(reverb, chain).connect(chain, 0);
  const std::vector<uint8_t> image = builder.build();
  // Both forms of the block: the pulled one and the plain one (which plays
  // the songs the pulled one cannot and is its tests' reference).
  const struct {
    const char* name;
    void (Engine::*render)(float*, int);
  } forms[] = {{"renderBlock", &Engine::renderBlock}, {"renderBlockPlain", &Engine::renderBlockPlain}};
  for (const auto& form : forms) {
    Engine engine(parseSongImage(image));
    std::vector<float> out(2 * 500);
    for (int t = 0; t < 2; ++t) {
      engine.advanceTick();
      (engine.*form.render)(out.data(), 500);
      for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(engine.mixBuffer(filter)[i], 0.0f) << form.name << " " << i;
        ASSERT_NE(engine.mixBuffer(chain)[i], 0.0f) << form.name << " " << i;
        ASSERT_EQ(out[size_t(i)], engine.mixBuffer(chain)[i]) << form.name << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace sp
