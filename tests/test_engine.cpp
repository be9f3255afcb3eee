// The tick sequencer and the mixing graph, driven with probe machines that
// stand in for the real ones in their slots.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "dsp/lanes/connection_sum.h"
#include "dsp/pcm16.h"
#include "dsp/random.h"
#include "engine/engine.h"
#include "song_images.h"

namespace sp {
namespace {

using test::keepRow;

// Writes `value` into every sample (a generator) or scales what it finds by
// `value` (an effect), and logs its calls.
struct Probe final : Machine {
  enum Kind { Generator, Effect };
  Probe(Kind kind, float value, int result, std::string* log, char name)
      : kind(kind), value(value), result(result), log(log), name(name) {}
  void tick() override {
    ++ticks;
    if (log) *log += name;
  }
  bool work(float* buffer, int frames) override {
    ++works;
    lastFrames = frames;
    firstInput = buffer[0];
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = kind == Generator ? value : float(double(buffer[i]) * value);
    return result;
  }
  void exchangeState(StateArchive&) override {}
  Kind kind;
  float value;
  int result;
  std::string* log;
  char name;
  int ticks = 0, works = 0, lastFrames = 0;
  float firstInput = 0;
};

// Replaces machine `index` of `engine` by a probe and returns it.
Probe* probe(Engine& engine, int index, Probe::Kind kind, float value = 1.0f, int result = 1, std::string* log = nullptr) {
  auto p = std::make_unique<Probe>(kind, value, result, log, char('0' + index));
  Probe* raw = p.get();
  engine.setMachine(index, std::move(p));
  return raw;
}

BuilderMachine generator(int start, int end) { return {TypePolySynth, start, end, 0, {}, {}}; }
BuilderMachine effect(int type) { return {type, 0, 65535, 0, {}, {}}; }

std::vector<float> render(Engine& e, int frames) {
  std::vector<float> out(size_t(frames) * 2);
  e.renderBlock(out.data(), frames);
  return out;
}

TEST(Engine, TickAppliesRowsAndTheMasterRowInOrder) {
  ImageBuilder b(137, 8, 10);
  b.masterRows({{255, 8, 137}, {100, 4, 255}, {255, 255, 255}, {255, 255, 60}});
  for (int i = 0; i < 3; ++i) b.add(effect(TypeClipper));
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  std::string log;
  for (int i = 1; i <= 3; ++i) probe(e, i, Probe::Effect, 1, 1, &log);

  EXPECT_EQ(e.position(), 0);
  EXPECT_EQ(e.samplesPerTick(), 2414);  // 2646000 / 1096, truncated
  e.advanceTick();
  EXPECT_EQ(log, "123");
  EXPECT_EQ(e.position(), 1);
  EXPECT_EQ(e.masterVolume(), 254);  // 255 keeps the start volume
  e.advanceTick();                   // row 1: volume 100 and 4 ticks per beat, at once
  EXPECT_EQ(e.masterVolume(), 100);
  EXPECT_EQ(e.samplesPerTick(), 4828);  // 2646000 / 548 = 4828.47
  e.advanceTick();                      // row 2 keeps everything and recomputes the same length
  EXPECT_EQ(e.samplesPerTick(), 4828);
  e.advanceTick();
  EXPECT_EQ(e.samplesPerTick(), 11025);         // 2646000 / 240
  for (int i = 0; i < 5; ++i) e.advanceTick();  // past the last master row nothing changes
  EXPECT_EQ(e.samplesPerTick(), 11025);
  EXPECT_EQ(e.position(), 9);
  EXPECT_EQ(log.size(), 27u);
}

// Frames per tick: 2646000 / (beats per minute x ticks per beat), truncated;
// worked out by hand.
TEST(Engine, SamplesPerTickIsTheTruncatedQuotient) {
  struct Case {
    int bpm, tpb, frames;
  };
  for (const Case c : {Case{137, 8, 2414},  // 2646000 / 1096 = 2414.23
                       {137, 4, 4828},      // / 548 = 4828.47
                       {60, 4, 11025},      // / 240, exact
                       {7, 3, 126000},      // / 21, exact
                       {1, 1, 2646000},     // the longest tick
                       {250, 40, 264},      // / 10000 = 264.6
                       {255, 255, 40}})     // / 65025 = 40.69, the shortest
    EXPECT_EQ(samplesPerTickFor(c.bpm, c.tpb), c.frames) << c.bpm << " x " << c.tpb;
}

TEST(Engine, GeneratorsRunInsideTheirTickRange) {
  ImageBuilder b;
  b.add(generator(0, 65535));
  b.add(generator(1, 2));
  b.add(generator(2, 3));
  for (int g = 1; g <= 3; ++g) b.connect(g, 0);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  Probe* a = probe(e, 1, Probe::Generator);
  Probe* c = probe(e, 2, Probe::Generator);
  Probe* d = probe(e, 3, Probe::Generator);
  std::vector<std::array<int, 3>> works;
  for (int tick = 1; tick <= 4; ++tick) {
    e.advanceTick();
    render(e, 10);
    works.push_back({a->works, c->works, d->works});
  }
  // position 1: start 0 and 1 run, start 2 does not; end tick 3 runs during tick 3, not 4.
  EXPECT_EQ(works, (std::vector<std::array<int, 3>>{{1, 1, 0}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}}));
  EXPECT_EQ(c->ticks, 4);  // rows advance in range or not
}

TEST(Engine, EffectsRunOnlyWithInputExceptDelaysAndReverbs) {
  ImageBuilder b;
  const int silent = b.add(generator(0, 65535));
  const int clipper = b.add(effect(TypeClipper));
  const int delay = b.add(effect(TypeStereoDelay));
  const int reverb = b.add(effect(TypeReverb));
  const int chorus = b.add(effect(TypeChorus));
  const int loud = b.add(generator(0, 65535));
  b.order({uint8_t(silent), uint8_t(loud), uint8_t(clipper), uint8_t(delay), uint8_t(reverb), uint8_t(chorus), 0});
  b.connect(silent, clipper).connect(loud, chorus, 0).connect(chorus, 0);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  probe(e, silent, Probe::Generator, 0.5f, 0);  // produces nothing
  Probe* clip = probe(e, clipper, Probe::Effect);
  Probe* del = probe(e, delay, Probe::Effect);
  Probe* rev = probe(e, reverb, Probe::Effect);
  Probe* cho = probe(e, chorus, Probe::Effect);
  probe(e, loud, Probe::Generator, 0.25f);
  e.advanceTick();
  const auto out = render(e, 8);
  EXPECT_EQ(clip->works, 0);  // its only source returned 0
  EXPECT_EQ(e.mixBuffer(clipper)[0], 0.0f);
  EXPECT_EQ(del->works, 1);  // no connection into it, still run
  EXPECT_EQ(rev->works, 1);
  EXPECT_EQ(cho->works, 1);  // amount 0 flags the destination but adds nothing
  EXPECT_EQ(cho->firstInput, 0.0f);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(Engine, ConnectionsAddWithRoundedGainsInStoredOrder) {
  ImageBuilder b;
  const int g1 = b.add(generator(0, 65535));
  const int g2 = b.add(generator(0, 65535));
  const int fx = b.add(effect(TypeClipper));
  b.connect(g1, fx, 128).connect(g2, fx, 77).connect(g1, fx, 255).connect(fx, 0, 255).connect(fx, 0, 3);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  probe(e, g1, Probe::Generator, 0.3f);
  probe(e, g2, Probe::Generator, -0.7f);
  Probe* p = probe(e, fx, Probe::Effect);
  e.advanceTick();
  const auto out = render(e, 4);
  const float gain128 = float(128.0 / 255.0);
  EXPECT_EQ(double(gain128), 0.501960813999176);
  // g1 runs first: both of its connections, then g2's.
  float in = float(0.0 + double(0.3f) * double(gain128));
  in = float(double(in) + double(0.3f) * 1.0);
  in = float(double(in) + double(-0.7f) * double(float(77.0 / 255.0)));
  EXPECT_EQ(p->firstInput, in);
  const float master = float(double(float(0.0 + double(in))) + double(in) * double(float(3.0 / 255.0)));
  for (float v : out) EXPECT_EQ(v, master);
}

TEST(Engine, SignalSentBackwardsIsLostExceptIntoTheMaster) {
  ImageBuilder b;
  const int fx = b.add(effect(TypeClipper));
  const int g = b.add(generator(0, 65535));
  b.order({uint8_t(fx), uint8_t(g), 0});
  b.connect(g, fx).connect(g, 0, 255);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  Probe* p = probe(e, fx, Probe::Effect);
  probe(e, g, Probe::Generator, 0.125f);
  e.advanceTick();
  const auto out = render(e, 3);
  EXPECT_EQ(p->works, 0);
  EXPECT_EQ(out[5], 0.125f);
  render(e, 3);  // the next block clears the lost signal before anything runs
  EXPECT_EQ(p->works, 0);
}

TEST(Engine, OnlyTheMasterIsSilence) {
  const auto image = ImageBuilder(137, 8, 4).build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  e.advanceTick();
  for (float v : render(e, e.blockFrames())) ASSERT_EQ(v, 0.0f);
}

// The mix buffers hold one block of the longest tick the song's tempo
// reaches, not the two-second worst case: 254 effects at 137 beats per
// minute and 8 ticks per beat take 255 x 2414 x 2 floats, 4.9 MB (the worst
// case would be 180 MB).
TEST(Engine, MixBuffersHoldTheLongestTickOfTheSong) {
  struct Case {
    int bpm, tpb;
    std::vector<std::array<uint8_t, 3>> rows;  // volume, ticks per beat, beats per minute
    int effects;
    int blockFrames;
  };
  const Case cases[] = {
      {137, 8, {}, 254, 2414},
      {137, 8, {}, 0, 2414},
      {137, 8, {{255, 4, 120}, {255, 255, 255}, {255, 8, 137}}, 3, 5512},  // a slower stretch
      {137, 8, {{255, 2, 30}}, 3, 44100},                                  // one second a tick
      {137, 8, {{255, 1, 1}}, 3, Engine::MaxBlockFrames},                  // 60 s a tick: split
  };
  for (const Case& c : cases) {
    ImageBuilder b(c.bpm, c.tpb, 4);
    b.masterRows(c.rows);
    for (int i = 0; i < c.effects; ++i) b.add(effect(TypeClipper));
    const auto image = b.build();
    const Engine e(parseSongImage(image));
    EXPECT_EQ(e.blockFrames(), c.blockFrames) << c.effects << " effects, " << c.rows.size() << " rows";
    EXPECT_EQ(e.mixBufferBytes(), size_t(c.effects + 1) * size_t(c.blockFrames) * 2 * sizeof(float));
  }
}

TEST(Engine, MasterInTheMiddleOfTheOrderIsSkipped) {
  ImageBuilder b;
  const int g = b.add(generator(0, 65535));
  b.add(effect(TypeClipper));  // not processed at all
  b.order({0, uint8_t(g), 0});
  b.connect(g, 0);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine e(song);
  probe(e, g, Probe::Generator, 0.5f);
  e.advanceTick();
  EXPECT_EQ(render(e, 2)[3], 0.5f);
}

TEST(Engine, TwoEnginesInOneProcessRenderTheSame) {
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  Engine first(song);
  Engine second(song);
  std::vector<float> a(size_t(first.samplesPerTick()) * 2), b(a.size());
  for (int tick = 0; tick < 120; ++tick) {
    first.advanceTick();
    second.advanceTick();
    first.renderBlock(a.data(), first.samplesPerTick());
    second.renderBlock(b.data(), second.samplesPerTick());
    ASSERT_EQ(a, b) << "tick " << tick;
  }
}

TEST(ConvertToPcm16, ScalesByVolumeRoundsAndSaturates) {
  struct Case {
    float x;
    int volume;
    int expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{0.0f, 254, 0},
                       {1.0f, 254, 32258},
                       {-1.0f, 254, -32258},
                       {2.0f, 254, 32767},
                       {-2.0f, 254, -32768},
                       {1e30f, 254, 32767},
                       {-1e30f, 254, -32768},
                       {inf, 254, 32767},
                       {-inf, 254, -32768},
                       {1.0f, 0, 0},
                       {0.5f, 100, 6350},
                       {float(0.5 / 127.0), 1, 0},
                       {std::numeric_limits<float>::quiet_NaN(), 254, 0}})
    EXPECT_EQ(convertToPcm16(c.x, c.volume), c.expected) << c.x << " at " << c.volume;
}

// Volume x sample x 127 exactly halfway between two integers goes to the even
// one. A tie needs volume x sample to be an odd multiple of 1/2 (127 is odd).
TEST(ConvertToPcm16, TiesGoToTheEvenNeighbour) {
  struct Case {
    float x;
    int volume;
    int expected;
  };
  for (const Case c : {Case{1.5f, 1, 190},     // 190.5
                       {-1.5f, 1, -190},       // -190.5
                       {0.5f, 1, 64},          // 63.5
                       {-0.5f, 1, -64},        // -63.5
                       {2.5f, 1, 318},         // 317.5
                       {3.5f, 1, 444},         // 444.5
                       {0.5f, 5, 318},         // 317.5
                       {0.5f, 101, 6414},      // 6413.5
                       {-0.5f, 101, -6414},    // -6413.5
                       {0.25f, 254, 8064},     // 8064.5
                       {-0.25f, 254, -8064}})  // -8064.5
    EXPECT_EQ(convertToPcm16(c.x, c.volume), c.expected) << c.x << " at " << c.volume;
}

}  // namespace
}  // namespace sp

namespace sp {
namespace {

// The connection sums in lanes against the float-by-float loop, bit for bit,
// over counts that leave every remainder and values of every kind (zeros of
// both signs, subnormals, infinities, not-a-numbers, the largest floats).
TEST(ConnectionSum, LanesGiveTheBitsOfTheLoop) {
  const float specials[] = {0.0f,
                            -0.0f,
                            1e-40f,
                            -1e-42f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::bit_cast<float>(0xFFC01234u)};
  Random r(12345);
  auto value = [&]() {
    const int pick = r.next() % 16;
    if (pick < 10) return specials[pick];
    return float((double(r.next()) - 16384.0) / 4096.0 * double(1 << (r.next() % 8)));
  };
  for (const double gain : {1.0, double(float(128.0 / 255.0)), 0.0, double(float(3.0 / 255.0))})
    for (size_t count = 0; count <= 37; ++count) {
      std::vector<float> into(count), from(count);
      for (size_t i = 0; i < count; ++i) into[i] = value(), from[i] = value();
      std::vector<float> added = into, written(count, 7.0f);
      std::vector<float> addedLoop = into, writtenLoop(count);
      addConnection(added.data(), from.data(), gain, count);
      writeConnection(written.data(), from.data(), gain, count);
      for (size_t i = 0; i < count; ++i) {
        addedLoop[i] = float(double(addedLoop[i]) + double(from[i]) * gain);
        writtenLoop[i] = float(0.0 + double(from[i]) * gain);
      }
      for (size_t i = 0; i < count; ++i) {
        // Which of two not-a-numbers a sum keeps is the compiler's choice of
        // operand order in the loop (g++ keeps the product's): only that the
        // result is one is checked.
        if (std::isnan(into[i]) && std::isnan(double(from[i]) * gain)) {
          EXPECT_TRUE(std::isnan(added[i]));
          continue;
        }
        EXPECT_EQ(std::memcmp(&added[i], &addedLoop[i], sizeof(float)), 0)
            << "add, gain " << gain << ", count " << count << ", float " << i << ": " << into[i] << " + " << from[i];
        EXPECT_EQ(std::memcmp(&written[i], &writtenLoop[i], sizeof(float)), 0)
            << "write, gain " << gain << ", count " << count << ", float " << i << ": " << from[i];
      }
    }
}

}  // namespace
}  // namespace sp
