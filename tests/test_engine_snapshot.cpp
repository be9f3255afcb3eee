// Engine snapshots: a snapshot taken at a tick boundary and restored into an
// engine of the same image gives the frames of the run it was taken from,
// bit for bit. Every machine type in a tiny song of its own, at the moments
// where its state is most in motion (a glide, a release, a full delay line,
// a chorus ring that has wrapped, a drum hit decaying, a sampler note cut
// off), with threads on either side and either instruction set; random
// songs; the built-in song. A snapshot of another song, or a damaged one, is
// refused and the engine left as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "dsp/lanes/simd_level.h"
#include "dsp/oscillator_table.h"
#include "engine/engine.h"
#include "format/engine_snapshot.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/effects/chorus.h"
#include "machines/effects/stereo_delay.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/gsm_framing.h"
#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"
#include "machines/generators/sampler.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"
#include "random_song.h"
#include "render_compare.h"

namespace sp {
namespace {

using Row = std::vector<uint8_t>;
using P = PolyVoice;
using Params = std::initializer_list<std::pair<int, int>>;

// Every frame of the engine's next `ticks` ticks.
std::vector<float> renderTicks(Engine& engine, int ticks) {
  std::vector<float> out;
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  for (int t = 0; t < ticks; ++t)
    renderTick(engine, block.data(), [&](int n) {
      out.insert(out.end(), block.begin(), block.begin() + 2 * n);
      return true;
    });
  return out;
}

using test::firstDifference;
using test::nonzeroCount;

// An engine of `song` on `threads` threads run to tick `at` and snapshot
// there, then `ticks` more ticks of it (original); a fresh engine on
// `restoredThreads` threads restored from the snapshot (restored), its
// kernels on `restoredLevel` (the original's on the widest the processor
// has); and the first engine restored from it again, after it ran on
// (rewound).
struct Continuation {
  std::vector<float> original, restored, rewound;
};

Continuation continueFrom(const SongLayout& song, int at, int ticks, int threads, int restoredThreads,
                          SimdLevel restoredLevel = SimdLevel::Avx2) {
  Continuation c;
  const ScopedSimdLevel widest(SimdLevel::Avx2);
  Engine a(song);
  a.setThreads(threads);
  renderTicks(a, at);
  EngineSnapshot snapshot;
  a.takeSnapshot(snapshot);
  EXPECT_EQ(snapshot.tick(), at);
  c.original = renderTicks(a, ticks);
  Engine b(song);
  b.setThreads(restoredThreads);
  std::string error;
  EXPECT_TRUE(b.restore(snapshot, error)) << error;
  {
    const ScopedSimdLevel level(restoredLevel);
    c.restored = renderTicks(b, ticks);
  }
  EXPECT_TRUE(a.restore(snapshot, error)) << error;
  c.rewound = renderTicks(a, ticks);
  return c;
}

// ---------------------------------------------------------------- songs

Row keepRow(size_t bytes, Params set) {
  Row r(bytes, KeepByte);
  for (auto [i, v] : set) r[size_t(i)] = uint8_t(v);
  return r;
}

Row polyRow(Params set, Row notes) {
  Row r = keepRow(P::ParamBytes, set);
  r.insert(r.end(), notes.begin(), notes.end());
  return r;
}

// A busy patch: a saw, a noise oscillator (random draws) and a square in
// three unison copies, a low-pass swept by its envelope and the LFO.
const Params BusyPatch = {
    {P::UnisonCount, 3},       {P::Osc1Wave, OscSaw},    {P::Osc1Level, 200},       {P::Osc1Transpose, 128},
    {P::Osc2Wave, OscNoise},   {P::Osc2Level, 60},       {P::Osc2Transpose, 128},   {P::Osc3Wave, OscSquare},
    {P::Osc3Level, 120},       {P::Osc3Transpose, 116},  {P::UnisonDetune, 80},     {P::FilterType, Biquad::LowPass},
    {P::FilterCutoff, 150},    {P::FilterResonance, 60}, {P::AmpAttack, 1},         {P::AmpDecay, 4},
    {P::AmpSustain, 170},      {P::AmpSustainTime, 3},   {P::AmpRelease, 6},        {P::FilterAttack, 2},
    {P::FilterDecay, 5},       {P::FilterSustain, 90},   {P::FilterSustainTime, 2}, {P::FilterRelease, 5},
    {P::FilterEnvAmount, 190}, {P::LfoRate, 120},        {P::LfoAmount, 150},       {P::GlideTime, 0},
    {P::UnisonPan, 60}};

// Two tracks of the busy patch: notes every third and every fifth tick,
// note offs between.
BuilderMachine busySynth(int ticks) {
  BuilderMachine m{TypePolySynth, 0, 65535, 2, {}, {}};
  for (int t = 0; t < ticks; ++t) {
    const uint8_t a = t % 3 == 0 ? uint8_t(0x30 | (1 + t % 12)) : t % 3 == 2 ? NoteOff : NoNote;
    const uint8_t b = t % 5 == 0 ? uint8_t(0x40 | (1 + (t * 7) % 12)) : NoNote;
    m.rows.push_back(t == 0 ? polyRow(BusyPatch, {a, b}) : polyRow({}, {a, b}));
  }
  return m;
}

// A song of one machine into the master.
std::vector<uint8_t> alone(BuilderMachine machine, int ticks) {
  ImageBuilder b(137, 8, ticks);
  b.connect(b.add(std::move(machine)), 0);
  return b.build();
}

// The busy synth into an effect whose rows are `rows` at the ticks given.
std::vector<uint8_t> effectSong(int type, std::vector<std::pair<int, Row>> rows, int ticks) {
  ImageBuilder b(137, 8, ticks);
  const int synth = b.add(busySynth(ticks));
  BuilderMachine e{type, 0, 65535, 0, {}, {}};
  const Row keep = keepRow(size_t(rowBytesFor(type, 0)), {});
  for (int t = 0; t < ticks; ++t) e.rows.push_back(keep);
  for (auto& [t, r] : rows) e.rows[size_t(t)] = r;
  const int effect = b.add(e);
  b.connect(synth, effect).connect(effect, 0);
  return b.build();
}

std::vector<uint8_t> glideSong(int ticks) {
  // Glide time 30: 15300 frames, six ticks and a bit; the second note at
  // tick 8 glides until tick 14.
  BuilderMachine m{TypePolySynth, 0, 65535, 1, {}, {}};
  for (int t = 0; t < ticks; ++t) {
    const uint8_t note = t == 0 ? 0x31 : t == 8 ? 0x38 : t == 20 ? 0x33 : NoNote;
    m.rows.push_back(t == 0 ? polyRow(BusyPatch, {note}) : polyRow({}, {note}));
  }
  m.rows[0][P::GlideTime] = 30;
  m.rows[0][P::AmpSustainTime] = 250;  // 25 s (255 would keep the byte)
  return alone(m, ticks);
}

std::vector<uint8_t> releaseSong(int ticks) {
  // A release of 100 steps: 44100 frames, 18 ticks; the note off at tick 6.
  BuilderMachine m{TypePolySynth, 0, 65535, 1, {}, {}};
  for (int t = 0; t < ticks; ++t) {
    const uint8_t note = t == 0 ? 0x35 : t == 6 ? NoteOff : NoNote;
    m.rows.push_back(t == 0 ? polyRow(BusyPatch, {note}) : polyRow({}, {note}));
  }
  m.rows[0][P::AmpRelease] = 100;
  m.rows[0][P::FilterRelease] = 80;
  m.rows[0][P::AmpSustainTime] = 250;  // 25 s (255 would keep the byte)
  return alone(m, ticks);
}

std::vector<uint8_t> drumSong(int ticks) {
  using D = DrumSynth;
  BuilderMachine m{TypeDrumSynth, 0, 65535, 0, {}, {}};
  for (int t = 0; t < ticks; ++t) {
    Row r = keepRow(D::RowBytes, {{D::ToneTrigger, 0}, {D::MixedTrigger, 0}, {D::NoiseTrigger, 0}});
    if (t == 0)
      r = keepRow(D::RowBytes, {{D::ToneSweepFrequency, 40},
                                {D::ToneBaseFrequency, 3},
                                {D::TonePitchTime, 30},
                                {D::TonePitchShape, 90},
                                {D::ToneDecayTime, 12},
                                {D::ToneDecayShape, 40},
                                {D::MixedFrequency, 20},
                                {D::MixedBalance, 100},
                                {D::MixedPitchTime, 20},
                                {D::MixedPitchShape, 10},
                                {D::MixedDecayTime, 20},
                                {D::MixedDecayShape, 200},
                                {D::NoiseDecayTime, 25},
                                {D::NoiseDecayShape, 120}});
    if (t % 4 == 0) r[D::ToneTrigger] = uint8_t(200 - t);
    if (t % 6 == 1) r[D::MixedTrigger] = 150;
    if (t % 5 == 2) r[D::NoiseTrigger] = 120;
    m.rows.push_back(r);
  }
  return alone(m, ticks);
}

BuilderWave gsmWave(int index, uint32_t rate, int blocks, uint32_t seed) {
  Random r(seed);
  BuilderWave w{index, uint32_t(blocks * GsmBlockDecodedBytes), gsmWaveFormat(rate), {}};
  w.payload.resize(size_t(blocks) * GsmBlockBytes);
  for (uint8_t& b : w.payload) b = uint8_t(r.next());
  return w;
}

std::vector<uint8_t> samplerSong(int ticks) {
  // Two waves of 12800 and 6400 samples; notes, note offs and volumes on two
  // tracks (a note off cuts both of a track's voices).
  BuilderMachine m{TypeSampler, 0, 65535, 2, {}, {gsmWave(0, 22050, 40, 3), gsmWave(1, 44100, 20, 4)}};
  for (int t = 0; t < ticks; ++t) {
    Row a = {NoNote, 0, 0, 0, 0}, b = {NoNote, 1, 90, 0, 0};
    if (t % 7 == 0) a = {MiddleC, 0, 110, 0, 0};
    if (t % 7 == 4) a[0] = NoteOff;
    if (t % 3 == 1) b[0] = uint8_t(0x40 | (1 + t % 12));
    Row r = a;
    r.insert(r.end(), b.begin(), b.end());
    m.rows.push_back(r);
  }
  return alone(m, ticks);
}

// A case: a song of its own (`song`), or the busy synth into an effect of
// type `effect` whose rows are `rows` at the ticks given.
using EffectRows = std::vector<std::pair<int, Row>>;
struct SnapshotCase {
  const char* name;
  std::vector<uint8_t> (*song)(int ticks);
  int effect;
  EffectRows rows;
  std::vector<int> at;  // the ticks to snapshot at
  int ticks;            // the song's ticks; each snapshot is compared to the end

  std::vector<uint8_t> image() const { return song ? song(ticks) : effectSong(effect, rows, ticks); }
};

std::vector<uint8_t> busySong(int ticks) { return alone(busySynth(ticks), ticks); }

using SD = StereoDelay;
const Row DelayLonger = keepRow(SD::ParamCount, {{SD::LengthLeft, 5}, {SD::LengthRight, 7}});
const Row DelayShorter = keepRow(SD::ParamCount, {{SD::LengthLeft, 1}, {SD::LengthRight, 2}});

// clang-format off
const std::vector<SnapshotCase>& cases() {
  static const std::vector<SnapshotCase> all = {
      {"DrumSynth, hits decaying", drumSong,    0, {}, {5, 13}, 24},
      {"PolySynth, mid-glide",     glideSong,   0, {}, {10, 12}, 24},
      {"PolySynth, mid-release",   releaseSong, 0, {}, {9}, 24},
      {"PolySynth, busy",          busySong,    0, {}, {7, 11}, 20},
      {"Sampler, notes cut off",   samplerSong, 0, {}, {5, 11}, 24},
      {"Clipper",      nullptr, TypeClipper,      {{0, {100, 150}}}, {7}, 16},
      {"StereoFilter", nullptr, TypeStereoFilter, {{0, {1, 90, 120}}, {9, {3, 200, 60}}}, {8}, 16},
      // The lines fill within a tick; the lengths grow at tick 12 and shrink
      // at tick 20, leaving a position beyond the shortened line.
      {"StereoDelay, full lines", nullptr, TypeStereoDelay,
       {{0, {200, 180, 120, 140, 2, 3, 0, 0, 200, 210}}, {12, DelayLonger}, {20, DelayShorter}}, {10, 16, 20, 23}, 28},
      {"RatioShaper",  nullptr, TypeRatioShaper,  {{0, {60, 4, 40}}}, {6}, 14},
      // At the deepest depth only the frames the taps reach are kept. The
      // oscillator (1.18 Hz, 15.5 ticks a cycle) is near its top at ticks 35
      // and 50, where the taps reach furthest back: 534 and 530 frames. The
      // ring (36.5 ticks) has wrapped by tick 50.
      {"Chorus, deep", nullptr, TypeChorus, {{0, {30, 254, 1}}}, {35, 50}, 58},
      // A depth of 3 to come at tick 46: the taps then read the oldest
      // frames, so the whole ring is kept.
      {"Chorus, shallow later", nullptr, TypeChorus, {{0, {20, 200, 4}}, {46, {20, 3, 1}}}, {41, 47}, 56},
      {"FilterChain",  nullptr, TypeFilterChain,
       {{0, {60, 200, 128, 40, 100, 90, 200, 160, 50}}, {9, {140, 255, 30, 255, 255, 120, 255, 255, 255}}}, {8, 10}, 16},
      {"Foldback",     nullptr, TypeFoldback,     {{0, {40, 100, 150}}}, {6}, 14},
      {"Reverb",       nullptr, TypeReverb,       {{0, {200, 120, 200, 100, 0}}}, {12}, 20},
  };
  return all;
}
// clang-format on

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class EngineSnapshots : public testing::TestWithParam<SnapshotCase> {};

TEST_P(EngineSnapshots, RestoredEngineRendersTheRunItWasTakenFrom) {
  const SnapshotCase& c = GetParam();
  const std::vector<uint8_t> image = c.image();
  const SongLayout song = parseSongImage(image);
  // The named ticks, and one at random (seeded by the case's name).
  std::vector<int> at = c.at;
  std::mt19937 rng(uint32_t(std::hash<std::string>{}(c.name)));
  at.push_back(std::uniform_int_distribution<int>(1, c.ticks - 2)(rng));
  for (const int tick : at) {
    const struct {
      int threads, restoredThreads;
      SimdLevel restoredLevel;
    } sides[] = {{1, 1, SimdLevel::Avx2}, {1, 2, SimdLevel::Avx2}, {2, 1, SimdLevel::Avx2}, {2, 2, SimdLevel::Baseline}};
    for (const auto& [threads, restoredThreads, restoredLevel] : sides) {
      const Continuation r = continueFrom(song, tick, c.ticks - tick, threads, restoredThreads, restoredLevel);
      ASSERT_GT(nonzeroCount(r.original), (long long)r.original.size() / 4) << c.name << ": the stretch sounds";
      EXPECT_EQ(firstDifference(r.restored, r.original), -1)
          << c.name << ", at tick " << tick << ", threads " << threads << " then " << restoredThreads
          << (restoredLevel == SimdLevel::Baseline ? ", restored on the baseline instruction set" : "");
      EXPECT_EQ(firstDifference(r.rewound, r.original), -1) << c.name << ", at tick " << tick << ", rewound";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMachineType, EngineSnapshots, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<SnapshotCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

TEST(EngineSnapshot, RandomSongsContinueBitForBit) {
  constexpr int Ticks = 24;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const test::RandomSong s = test::randomSong(seed, Ticks);
    const SongLayout song = parseSongImage(s.image);
    const int at = 1 + int(seed * 5) % (Ticks - 4);
    const Continuation r = continueFrom(song, at, Ticks - at, seed % 2 == 0 ? 2 : 1, seed % 2 == 0 ? 1 : 3);
    EXPECT_EQ(firstDifference(r.restored, r.original), -1) << "seed " << seed << ", at tick " << at;
    EXPECT_EQ(firstDifference(r.rewound, r.original), -1) << "seed " << seed << ", rewound";
  }
}

TEST(EngineSnapshot, BuiltinSongContinuesBitForBit) {
  // Bar 35, in the main theme (the gliding lead, delays and reverbs full),
  // taken on two threads and restored on one; 64 ticks (3.5 s) compared.
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  const Continuation r = continueFrom(song, 34 * 32 + 5, 64, 2, 1);
  ASSERT_GT(nonzeroCount(r.original), (long long)r.original.size() / 2);
  EXPECT_EQ(firstDifference(r.restored, r.original), -1);
  EXPECT_EQ(firstDifference(r.rewound, r.original), -1);
}

// ---------------------------------------------------------------- refusals

TEST(EngineSnapshot, SnapshotOfAnotherSongIsRefusedAndTheEngineKept) {
  constexpr int Ticks = 12;
  const std::vector<uint8_t> image = samplerSong(Ticks);
  std::vector<uint8_t> oneByteOff = image;
  oneByteOff[oneByteOff.size() - 3] ^= 1;  // a row byte of the sampler's last track
  const std::vector<uint8_t> otherSong = drumSong(Ticks);
  const SongLayout song = parseSongImage(image);
  Engine taken(song);
  renderTicks(taken, 4);
  EngineSnapshot snapshot;
  taken.takeSnapshot(snapshot);

  struct Case {
    const char* name;
    const std::vector<uint8_t>* image;
    const char* says;
  };
  for (const Case& c : {Case{"one byte off", &oneByteOff, "the size of this one but other bytes"},
                        Case{"another song", &otherSong, "this one has"}}) {
    const SongLayout other = parseSongImage(*c.image);
    Engine engine(other), untouched(other);
    renderTicks(engine, 2);
    renderTicks(untouched, 2);
    std::string error;
    EXPECT_FALSE(engine.restore(snapshot, error)) << c.name;
    EXPECT_NE(error.find("another song"), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(firstDifference(renderTicks(engine, 4), renderTicks(untouched, 4)), -1) << c.name << ": left as it was";
  }
  std::string error;
  Engine engine(song);
  EXPECT_FALSE(engine.restore(EngineSnapshot(), error));
  EXPECT_EQ(error, "the snapshot is empty");
}

TEST(EngineSnapshot, EncodedSnapshotRoundTripsAndDamageIsFound) {
  constexpr int Ticks = 16;
  const std::vector<uint8_t> image = drumSong(Ticks);
  const SongLayout song = parseSongImage(image);
  Engine a(song);
  renderTicks(a, 6);
  EngineSnapshot snapshot;
  a.takeSnapshot(snapshot);
  const std::vector<uint8_t> bytes = snapshot.encode();
  ASSERT_EQ(bytes.size(), EngineSnapshot::EncodedHeadBytes + a.stateBytes());
  const std::vector<float> original = renderTicks(a, 6);

  EngineSnapshot decoded;
  std::string error;
  ASSERT_TRUE(EngineSnapshot::decode(bytes, decoded, error)) << error;
  EXPECT_EQ(decoded.tick(), 6);
  Engine b(song);
  ASSERT_TRUE(b.restore(decoded, error)) << error;
  EXPECT_EQ(firstDifference(renderTicks(b, 6), original), -1);

  // Damage: a byte of the state, the head's size, the head itself, a cut.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* says;
  };
  const Case damages[] = {
      {"a state byte", [](auto& v) { v[EngineSnapshot::EncodedHeadBytes + 9] ^= 0x40; }, "does not match its hash"},
      {"cut short", [](auto& v) { v.pop_back(); }, "does not fit"},
      {"another head", [](auto& v) { v[0] = 'X'; }, "not an engine snapshot"},
      {"a later format", [](auto& v) { v[4] = 9; }, "of format 9, not 1"},
      {"too short for a head", [](auto& v) { v.resize(20); }, "not an engine snapshot"},
  };
  for (const Case& c : damages) {
    std::vector<uint8_t> damaged = bytes;
    c.damage(damaged);
    EngineSnapshot into = decoded;
    EXPECT_FALSE(EngineSnapshot::decode(damaged, into, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(into.tick(), 6) << c.name << ": left as it was";
  }
}

TEST(EngineSnapshot, ValueOutOfRangeIsRefusedBeforeAnythingChanges) {
  // A state whose hash is right but whose noise position (the second field,
  // after the random source's 4 bytes) points outside the noise table: a
  // snapshot made by hand. Nothing of it may reach the engine.
  constexpr int Ticks = 16;
  const std::vector<uint8_t> image = drumSong(Ticks);
  const SongLayout song = parseSongImage(image);
  Engine a(song);
  renderTicks(a, 5);
  EngineSnapshot snapshot;
  a.takeSnapshot(snapshot);
  std::vector<uint8_t> bytes = snapshot.encode();
  uint8_t* state = bytes.data() + EngineSnapshot::EncodedHeadBytes;
  const uint32_t outside = NoiseTableSize;
  std::memcpy(state + 4, &outside, 4);
  state[0] ^= 0xFF;  // and the random source, which would be restored first
  std::vector<uint8_t> stateBytes(state, bytes.data() + bytes.size());
  const uint64_t hash = hashBytes(stateBytes);
  for (int i = 0; i < 8; ++i) bytes[40 + size_t(i)] = uint8_t(hash >> (8 * i));
  EngineSnapshot crafted;
  std::string error;
  ASSERT_TRUE(EngineSnapshot::decode(bytes, crafted, error)) << error;

  Engine engine(song), untouched(song);
  renderTicks(engine, 3);
  renderTicks(untouched, 3);
  EXPECT_FALSE(engine.restore(crafted, error));
  EXPECT_EQ(error, "the snapshot is damaged: a value out of range at byte 4 of its state");
  EXPECT_EQ(firstDifference(renderTicks(engine, 5), renderTicks(untouched, 5)), -1);
}

TEST(EngineSnapshot, TakingIntoAReservedSnapshotKeepsItsMemory) {
  // The built-in song's choruses keep their rings whole before their first
  // rows (depth 0), and only the frames their taps reach after.
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  Engine engine(song);
  EngineSnapshot snapshot;
  snapshot.reserve(engine.largestStateBytes());
  const uint8_t* memory = snapshot.state().data();
  engine.takeSnapshot(snapshot);
  EXPECT_EQ(snapshot.state().size(), engine.largestStateBytes());
  renderTicks(engine, 3);
  engine.takeSnapshot(snapshot);
  EXPECT_LT(snapshot.state().size(), engine.largestStateBytes());
  EXPECT_EQ(snapshot.state().data(), memory);
  EXPECT_EQ(snapshot.bytes(), engine.largestStateBytes());
  EXPECT_EQ(snapshot.tick(), 3);
}

}  // namespace
}  // namespace sp
