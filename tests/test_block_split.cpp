// Where blocks start: the real-time driver renders a tick in many short
// blocks, the WAV render in one. For every machine type, a tiny song renders
// the same ticks both ways and the outputs are compared bit for bit.
//
// Block-independent: every effect (its per-call settings come from bytes that
// change only at ticks, its state runs per frame) and the sampler without note
// offs. Three generators depend on block starts, as defined:
// - DrumSynth: the pitch is updated every 8 frames counted from the start of
//   each work call;
// - PolySynth: a voice notices the end of its note only at the start of a
//   block (it renders the rest of that block with the filters ringing), and a
//   silent voice moves its LFO on in one step per block;
// - Sampler: a voice stopped by a note off still plays through the next work
//   call, however long it is.
// An effect that runs only on input also pauses in a block without any, so
// the effects here get a source that sounds in every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/gsm_framing.h"
#include "machines/generators/poly_voice.h"
#include "machines/machine_types.h"

namespace sp {
namespace {

using Row = std::vector<uint8_t>;
constexpr int Ticks = 6;  // of 2414 frames (137 beats per minute, 8 ticks per beat)

// Pseudo-random GSM blocks (any bits decode, to a busy signal).
BuilderWave noiseWave(int blocks) {
  Random r(99);
  BuilderWave w{0, uint32_t(blocks * GsmBlockDecodedBytes), gsmWaveFormat(22050), {}};
  w.payload.resize(size_t(blocks) * GsmBlockBytes);
  for (uint8_t& b : w.payload) b = uint8_t(r.next());
  return w;
}

// A sampler that sounds in every block of the test: one note at tick 0 on a
// wave of 40 blocks (12800 samples at 22050 Hz, 25600 frames at C-4).
BuilderMachine steadySampler() {
  BuilderMachine m{TypeSampler, 0, 65535, 1, {}, {noiseWave(40)}};
  m.rows.push_back({0x41, 0, 128, 0, 0});
  for (int t = 1; t < Ticks; ++t) m.rows.push_back({0, 0, 0, 0, 0});
  return m;
}

Row polyRow(std::initializer_list<std::pair<int, int>> set, uint8_t note) {
  Row r(PolyVoice::ParamBytes, KeepByte);
  for (auto [i, v] : set) r[size_t(i)] = uint8_t(v);
  r.push_back(note);
  return r;
}

struct SplitCase {
  const char* name;
  bool independent;
  BuilderMachine machine;  // fed by the steady sampler when it is an effect
};

std::vector<SplitCase> cases() {
  using P = PolyVoice;
  Row drumHit(DrumSynth::RowBytes, 0);
  drumHit[DrumSynth::ToneSweepFrequency] = 60;
  drumHit[DrumSynth::ToneBaseFrequency] = 20;
  drumHit[DrumSynth::TonePitchTime] = 100;
  drumHit[DrumSynth::ToneDecayTime] = 200;
  drumHit[DrumSynth::ToneTrigger] = 200;
  const Row drumKeep(DrumSynth::RowBytes, KeepByte);
  // A ringing low-pass voice whose notes end within a tick.
  const Row polyStart = polyRow({{P::UnisonCount, 1},
                                 {P::Osc1Wave, OscSaw},
                                 {P::Osc1Level, 200},
                                 {P::Osc1Transpose, 128},
                                 {P::Osc2Level, 0},
                                 {P::Osc3Level, 0},
                                 {P::FilterType, 1},
                                 {P::FilterCutoff, 60},
                                 {P::FilterResonance, 250},
                                 {P::AmpAttack, 0},
                                 {P::AmpDecay, 0},
                                 {P::AmpSustain, 200},
                                 {P::AmpSustainTime, 0},
                                 {P::AmpRelease, 1},
                                 {P::LfoRate, 200},
                                 {P::LfoAmount, 200},
                                 {P::GlideTime, 0}},
                                0x41);
  BuilderMachine sampler = steadySampler();
  BuilderMachine samplerOff = steadySampler();
  samplerOff.rows[2] = {255, 0, 128, 0, 0};
  samplerOff.rows[3] = {0x45, 0, 128, 0, 0};
  samplerOff.rows[4] = {255, 0, 128, 0, 0};
  auto effect = [](int type, std::vector<Row> rows) { return BuilderMachine{type, 0, 65535, 0, std::move(rows), {}}; };
  return {
      {"Clipper", true, effect(TypeClipper, {{120, 200}, {255, 255}, {255, 255}, {30, 90}})},
      {"RatioShaper", true, effect(TypeRatioShaper, {{50, 3, 60}, {255, 255, 255}, {255, 255, 255}, {0, 9, 200}})},
      {"Foldback", true, effect(TypeFoldback, {{150, 80, 200}, {255, 255, 255}, {255, 255, 255}, {20, 200, 30}})},
      {"StereoFilter", true, effect(TypeStereoFilter, {{1, 40, 200}, {255, 255, 255}, {255, 255, 255}, {3, 90, 30}})},
      {"FilterChain", true,
       effect(TypeFilterChain, {{20, 200, 100, 60, 40, 90, 200, 30, 100},
                                {255, 255, 255, 255, 255, 255, 255, 255, 255},
                                {255, 255, 255, 255, 255, 255, 255, 255, 255},
                                {140, 60, 0, 10, 250, 255, 255, 200, 0}})},
      {"StereoDelay", true,
       effect(TypeStereoDelay, {{100, 90, 200, 180, 2, 3, 0, 0, 200, 150},
                                {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                                {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                                {255, 255, 255, 255, 1, 5, 0, 0, 90, 250}})},
      {"Chorus", true, effect(TypeChorus, {{200, 40, 1}, {255, 255, 255}, {255, 255, 255}, {90, 200, 4}})},
      {"Reverb", true,
       effect(TypeReverb,
              {{200, 150, 200, 220, 0}, {255, 255, 255, 255, 255}, {255, 255, 255, 255, 255}, {100, 254, 254, 30, 0}})},
      {"SamplerWithoutNoteOffs", true, sampler},
      {"SamplerWithNoteOffs", false, samplerOff},
      {"DrumSynth", false, BuilderMachine{TypeDrumSynth, 0, 65535, 0, {drumHit, drumKeep, drumKeep, drumHit}, {}}},
      {"PolySynth", false,
       BuilderMachine{TypePolySynth,
                      0,
                      65535,
                      1,
                      {polyStart, polyRow({}, 0), polyRow({}, 0x48), polyRow({}, 0), polyRow({}, 0x43), polyRow({}, 0)},
                      {}}},
  };
}

// The song's output over all ticks, each tick rendered in blocks of the
// given sizes (cycling, cut at the tick's end).
std::vector<float> render(const SplitCase& c, const std::vector<int>& blocks) {
  ImageBuilder b(137, 8, Ticks);
  b.masterRows({{254, 8, 137}});
  const int m = b.add(c.machine);
  if (!isGenerator(c.machine.type)) b.connect(b.add(steadySampler()), m);
  b.connect(m, 0);
  if (!isGenerator(c.machine.type)) b.order({uint8_t(m + 1), uint8_t(m), 0});
  const std::vector<uint8_t> image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  std::vector<float> out, block(size_t(Engine::MaxBlockFrames) * 2);
  size_t next = 0;
  for (int t = 0; t < Ticks; ++t) {
    engine.advanceTick();
    for (int left = engine.samplesPerTick(); left > 0;) {
      const int n = std::min(blocks[next++ % blocks.size()], left);
      engine.renderBlock(block.data(), n);
      out.insert(out.end(), block.begin(), block.begin() + 2 * n);
      left -= n;
    }
  }
  return out;
}

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class BlockSplit : public ::testing::TestWithParam<SplitCase> {};

// Independent machines render the same in any blocks; the dependent ones
// differ (if one stops depending on block starts, move it up in the table).
TEST_P(BlockSplit, OutputDependsOnBlockStartsOnlyWhereDefined) {
  const SplitCase& c = GetParam();
  const std::vector<float> a = render(c, {Engine::MaxBlockFrames});
  const std::vector<float> b = render(c, {1, 7, 100, 333, 1, 1500, 13});
  ASSERT_EQ(a.size(), size_t(2 * Ticks * 2414));
  ASSERT_TRUE(std::any_of(a.begin(), a.end(), [](float x) { return x != 0.0f; })) << "the song is silent";
  size_t firstDifference = 0;
  while (firstDifference < a.size() && a[firstDifference] == b[firstDifference]) ++firstDifference;
  if (c.independent)
    EXPECT_EQ(firstDifference, a.size()) << "frame " << firstDifference / 2 << " changes when its tick is split";
  else EXPECT_LT(firstDifference, a.size()) << "expected to depend on block starts";
}

INSTANTIATE_TEST_SUITE_P(MachineTypes, BlockSplit, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sp
