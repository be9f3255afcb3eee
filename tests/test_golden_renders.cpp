// Golden renders: every machine type and every DSP unit renders a few hundred
// frames of a fixed case (a fixed input signal, a few notes or hits, edge
// settings), and the result is compared bit for bit with pinned values: a
// hash of the float bits and eight samples written out. A failure names the
// case, so it points at the unit at fault, and prints the numbers.
//
// The pinned values were taken from the code after spot checks against the
// formulas worked out independently (double-precision numpy with a float32
// rounding at every rounded step, written from the definitions of the units,
// not from this code): for the cases marked "checked" below, all eight shown
// samples agreed to the bit with that reference.
// To print the new values after an intended change of the output, run the
// cases (--gtest_filter='Cases/GoldenRender.*') with SONGPLAYER_PRINT_GOLDENS=1,
// and check the new numbers before pasting them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/adsr.h"
#include "dsp/biquad.h"
#include "dsp/lfo.h"
#include "dsp/oscillator_table.h"
#include "dsp/pcm16.h"
#include "dsp/random.h"
#include "dsp/state_variable_filter.h"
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
#include "machines/generators/drum_synth.h"
#include "machines/generators/gsm_framing.h"
#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"
#include "machines/generators/sampler.h"
#include "machines/machine_types.h"

namespace sp {
namespace {

using Row = std::vector<uint8_t>;
using Samples = std::vector<float>;

const Tables& T() { return Tables::shared(); }

// ---------------------------------------------------------------- inputs

// The fixed stereo input of the effects: on the left a triangle of period 200
// frames and peak 0.9 with a small pseudo-random ripple, on the right a
// sawtooth of period 130 frames from -0.7 to 0.7, and every 250th frame a
// spike of 1.5 on both sides (above every clip level). Plain arithmetic only,
// so the signal is the same with every maths library.
Samples inputSignal(int frames) {
  Samples v(size_t(frames) * 2);
  Random ripple(12345);
  for (int f = 0; f < frames; ++f) {
    const double t = double(f % 200) / 200.0;
    const double triangle = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t;
    const double noise = double(ripple.next()) / 32767.0 - 0.5;
    const double saw = double(f % 130) / 130.0 * 1.4 - 0.7;
    const bool spike = f % 250 == 17;
    v[size_t(2 * f)] = spike ? 1.5f : float(0.9 * triangle + 0.05 * noise);
    v[size_t(2 * f + 1)] = spike ? -1.5f : float(saw);
  }
  return v;
}

// Pseudo-random GSM blocks (any bits decode, to a busy signal).
BuilderWave gsmWave(int index, uint32_t rate, int blocks, uint32_t seed) {
  Random r(seed);
  BuilderWave w{index, uint32_t(blocks * GsmBlockDecodedBytes), gsmWaveFormat(rate), {}};
  w.payload.resize(size_t(blocks) * GsmBlockBytes);
  for (uint8_t& b : w.payload) b = uint8_t(r.next());
  return w;
}

// ---------------------------------------------------------------- machines

// One machine built from a one-machine image, as the loader hands it over,
// ticked `rows.size()` times (or `ticks` times when larger) and worked over
// `tickFrames` frames per tick in calls of the `calls` sizes (cycling, cut at
// the tick's end). The buffer holds the fixed input before every call, so an
// effect processes it and a generator must overwrite or clear it.
struct MachineCase {
  int type;
  int tracks = 0;
  std::vector<Row> rows;
  int tickFrames = 200;
  std::vector<int> calls = {1 << 20};
  int ticks = 0;
  std::vector<BuilderWave> waves = {};
  Samples input = {};  // replaces the fixed input when not empty
};

Samples renderMachine(const MachineCase& c) {
  ImageBuilder builder;
  builder.add(BuilderMachine{c.type, 0, 65535, c.tracks, c.rows, c.waves});
  const std::vector<uint8_t> image = builder.build();
  const SongLayout song = parseSongImage(image);
  Random random(T().randomStateAfterBuild);
  NoiseReader noise(T());
  SynthContext context{T(), random, noise};
  const std::unique_ptr<Machine> machine = createMachine(song.records[1], context);
  const int ticks = std::max(int(c.rows.size()), c.ticks);
  Samples out = c.input.empty() ? inputSignal(ticks * c.tickFrames) : c.input;
  out.resize(size_t(ticks * c.tickFrames) * 2, 0.0f);
  size_t call = 0;
  for (int t = 0; t < ticks; ++t) {
    machine->tick();
    for (int f = 0; f < c.tickFrames;) {
      const int n = std::min(c.calls[call++ % c.calls.size()], c.tickFrames - f);
      machine->work(out.data() + size_t(t * c.tickFrames + f) * 2, n);
      f += n;
    }
  }
  return out;
}

Samples machine(MachineCase c) { return renderMachine(c); }

// A row of `bytes` bytes that keeps everything but the given ones.
Row row(size_t bytes, std::initializer_list<std::pair<int, int>> set) {
  Row r(bytes, KeepByte);
  for (auto [i, v] : set) r[size_t(i)] = uint8_t(v);
  return r;
}

Row drum(std::initializer_list<std::pair<int, int>> set) { return row(DrumSynth::RowBytes, set); }

// A poly synth row: the parameter block (255 keeps) and the note bytes.
Row poly(std::initializer_list<std::pair<int, int>> set, Row notes) {
  Row r = row(PolyVoice::ParamBytes, set);
  r.insert(r.end(), notes.begin(), notes.end());
  return r;
}

using P = PolyVoice;

// A full patch: every byte set.
std::initializer_list<std::pair<int, int>> const BrightPatch = {
    {P::UnisonCount, 3},       {P::Osc1Wave, OscSaw},    {P::Osc1Level, 200},       {P::Osc1Transpose, 128},
    {P::Osc2Wave, OscSine},    {P::Osc2Level, 150},      {P::Osc2Transpose, 140},   {P::Osc3Wave, OscSquare},
    {P::Osc3Level, 100},       {P::Osc3Transpose, 116},  {P::UnisonDetune, 100},    {P::FilterType, Biquad::LowPass},
    {P::FilterCutoff, 120},    {P::FilterResonance, 60}, {P::AmpAttack, 0},         {P::AmpDecay, 1},
    {P::AmpSustain, 180},      {P::AmpSustainTime, 1},   {P::AmpRelease, 1},        {P::FilterAttack, 1},
    {P::FilterDecay, 1},       {P::FilterSustain, 100},  {P::FilterSustainTime, 1}, {P::FilterRelease, 1},
    {P::FilterEnvAmount, 200}, {P::LfoRate, 200},        {P::LfoAmount, 160},       {P::GlideTime, 0},
    {P::UnisonPan, 40}};

Row sampler(std::initializer_list<Row> tracks) {
  Row r;
  for (const Row& t : tracks) r.insert(r.end(), t.begin(), t.end());
  return r;
}

// ---------------------------------------------------------------- engine

// A tiny song through the engine, rendered tick by tick in one block each and
// converted to 16-bit at the master volume (as floats, for the hash).
Samples renderSong(const ImageBuilder& builder, int ticks) {
  const std::vector<uint8_t> image = builder.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  Samples out;
  for (int t = 0; t < ticks; ++t) {
    renderTick(engine, block.data(), [&](int n) {
      for (int i = 0; i < 2 * n; ++i) out.push_back(float(convertToPcm16(block[size_t(i)], engine.masterVolume())));
      return true;
    });
  }
  return out;
}

// ---------------------------------------------------------------- the cases

struct Golden {
  const char* id;    // the test's name: the machine or unit, and what sets the case apart
  const char* name;  // what is rendered
  std::function<Samples()> render;
  uint64_t hash;               // FNV-1a over the float bits, little-endian
  std::array<float, 8> shown;  // samples at eight evenly spread indices, first and last included
};

// gtest lists a case by its id.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.id; }

uint64_t hashOf(const Samples& v) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (float x : v) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

size_t shownIndex(size_t k, size_t count) { return count < 2 ? 0 : k * (count - 1) / 7; }

// A float as a literal that reads back to the same bits.
std::string literal(float x) {
  char s[40];
  std::snprintf(s, sizeof s, "%.9g", double(x));
  std::string text(s);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text + "f";
}

std::vector<Golden> goldens();

class GoldenRender : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenRender, MatchesItsPinnedSamples) {
  const Golden& g = GetParam();
  const Samples out = g.render();
  const uint64_t hash = hashOf(out);
  std::string actual, expected;
  bool shownMatch = !out.empty();
  for (size_t k = 0; k < 8; ++k) {
    const float x = out.empty() ? 0.0f : out[shownIndex(k, out.size())];
    actual += (k ? ", " : "") + literal(x);
    expected += (k ? ", " : "") + literal(g.shown[k]);
    if (std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(g.shown[k])) shownMatch = false;
  }
  char hashText[24];
  std::snprintf(hashText, sizeof hashText, "0x%016" PRIx64, hash);
  if (std::getenv("SONGPLAYER_PRINT_GOLDENS"))
    std::printf("    {\"%s\", ..., %sull,\n     {%s}},\n", g.id, hashText, actual.c_str());
  EXPECT_TRUE(hash == g.hash && shownMatch)
      << g.id << ", " << g.name << ": " << out.size() << " samples\n  expected hash 0x" << std::hex << g.hash << std::dec
      << ", samples at " << shownIndex(0, out.size()) << ", " << shownIndex(1, out.size()) << ", ... "
      << shownIndex(7, out.size()) << ":\n    " << expected << "\n  actual   hash " << hashText << ":\n    " << actual;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRender, ::testing::ValuesIn(goldens()),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.id); });

// The case table. Each entry: a name that says what is rendered, the render,
// and its pinned values, each sample list on one line (clang-format leaves
// the table be).
// clang-format off
std::vector<Golden> goldens() {
  return {
      // ------------------------------------------------ effects, fixed input
      // Checked.
      {"Clipper", "Clipper gain 0 / 254, levels 254, 100, 0", [] {
         return machine({TypeClipper, 0, {{0, 254}, {254, 100}, {255, 0}, {25, 255}}, 150});
       }, 0xebbc9eaf1798fdd0ull,
       {-0.913427353f, 0.215384617f, -0.392156869f, 0.392156869f, 0.0f, -0.0f, 0.0f, 0.0f}},
      {"RatioShaper", "RatioShaper threshold, ratio 0 and 4, gains", [] {
         return machine({TypeRatioShaper, 0, {{51, 4, 51}, {0, 0, 200}, {254, 255, 13}, {128, 254, 254}}, 150});
       }, 0x034851c9b0579b8dull,
       {-1.51342738f, 0.815384626f, -5.56664848f, 10.3046751f, 0.186666667f, -0.427478164f, 10.0094671f, 3.00355959f}},
      {"Foldback", "Foldback drives, threshold 0, fold 0 and 254", [] {
         return machine({TypeFoldback, 0, {{0, 254, 127}, {200, 100, 254}, {50, 0, 127}, {80, 60, 0}}, 150});
       }, 0xe714c1598a560923ull,
       {-0.913427353f, 0.215384617f, -0.157108605f, 0.210131437f, 0.0f, 0.0f, 0.235294119f, 0.235294119f}},
      // Checked.
      {"StereoFilter", "StereoFilter modes 1..4, 0 and 7, cutoff and resonance changes", [] {
         return machine({TypeStereoFilter, 0,
                         {{1, 40, 150}, {2, 255, 0}, {3, 200, 255}, {4, 0, 254}, {0, 90, 30}, {1, 254, 255},
                          {7, 255, 255}, {2, 255, 255}},
                         100});
       }, 0x7611a6e7455dbe64ull,
       {1.00000002e-24f, -0.0724035725f, 0.0158936828f, 0.000673174858f, 0.0107692303f, -0.311689734f, 0.624370098f, -1.23605979e-08f}},
      {"FilterChain", "FilterChain mixes 0, 64, 128, 129, 254 per stage", [] {
         return machine({TypeFilterChain, 0,
                         {{0, 64, 254, 100, 60, 30, 120, 200, 10},
                          {129, 128, 0, 255, 255, 90, 255, 255, 255},
                          {254, 255, 64, 254, 0, 255, 255, 0, 254},
                          {128, 0, 129, 255, 255, 255, 255, 255, 255}},
                         150});
       }, 0x0e5945934c54a665ull,
       {-10.7173796f, -7.45470858f, -0.26316154f, 0.185656339f, 1.97980356f, -3.17474246f, 0.23017776f, 0.0285787303f}},
      {"StereoDelay", "StereoDelay lengths 1 and 2 with feedback, then 0 and 1", [] {
         return machine({TypeStereoDelay, 0,
                         {{100, 90, 200, 180, 1, 2, 0, 0, 200, 150},
                          {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                          {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                          {0, 254, 254, 0, 0, 1, 17, 254, 254, 0}},
                         300});
       }, 0xad7422b02d098a81ull,
       {-0.358206809f, -0.139166206f, 0.0646153837f, -0.0702020898f, -0.188067198f, -0.102624431f, 0.277075022f, -0.386171937f}},
      // Checked (and the ring modulation case below).
      {"Chorus", "Chorus rate 254 depth 30 add, rate 0 subtract, wet minus dry, mode 5", [] {
         return machine({TypeChorus, 0, {{254, 30, 1}, {0, 5, 2}, {100, 254, 3}, {77, 12, 5}, {200, 40, 0}}, 120});
       }, 0xf4339fc7561474b7ull,
       {-0.913427353f, 0.163107187f, -0.0137851834f, -0.656923056f, -0.841749072f, -0.419257402f, -0.0735268369f, 0.335406005f}},
      {"ChorusRingModulation", "Chorus ring modulation", [] {
         MachineCase c{TypeChorus, 0, {{180, 20, 4}}, 400, {37, 1000}};
         return machine(c);
       }, 0x20e96f06def3e526ull,
       // Half the values of the same case at the former amplitude 0.5, whose
       // product was 2 x left x wet (exact in float).
       {-9.13427367e-25f, -0.0427790619f, 0.457493186f, -0.0299716648f, 0.346771866f, 0.0950856879f, 0.0811384916f, 0.207399741f}},
      // Checked; the feedback factor is 0.732941210 with the single-precision
      // 0.73 and 0.732941151 with a double 0.73.
      {"Reverb", "Reverb feedback 3, blend 200, over three comb passes", [] {
         // Feedback byte 3: float(3/255 x 0.25 + 0.73) differs with a double 0.73.
         return machine({TypeReverb, 0, {{200, 150, 3, 200, 0}}, 1400, {700, 1, 699}});
       }, 0x3776e79ff230ffadull,
       {-1.64353716f, 0.0775086507f, -1.08512115f, -0.308725268f, -0.831505477f, -0.0440036021f, -1.26360404f, 0.0953068286f}},
      {"ReverbEdges", "Reverb blend 0 and 254, wet 0, feedback 254, a quiet not-a-number", [] {
         MachineCase c{TypeReverb, 0, {{100, 254, 254, 0, 0}, {254, 0, 128, 254, 9}, {30, 200, 254, 254, 0}}, 500};
         c.input = inputSignal(1500);
         c.input[2 * 40] = std::numeric_limits<float>::quiet_NaN();
         return machine(c);
       }, 0x312bb7c59f6c1c10ull,
       {-7.63696909f, -5.60079384f, -3.50532079f, 0.61143893f, 0.117996983f, 0.682673395f, 0.654262722f, 1.09446096f}},

      // ------------------------------------------------ generators
      // Checked (pitch updates every 8 frames of each call).
      {"DrumSynth", "DrumSynth tone sweep, noise and mixed layers, retriggers, calls of 5, 64, 81", [] {
         return machine({TypeDrumSynth, 0,
                         {drum({{0, 60}, {1, 20}, {2, 10}, {3, 100}, {4, 8}, {5, 50}, {6, 80}, {7, 96}, {8, 6},
                                {9, 200}, {10, 5}, {11, 10}, {12, 4}, {13, 254}, {14, 254}, {15, 180}, {16, 120}}),
                          drum({}), drum({{15, 60}, {6, 200}, {9, 0}}), drum({{14, 30}, {0, 0}})},
                         150, {5, 64, 81}});
       }, 0x8c6e1366d79b3ce9ull,
       {-0.324688196f, -0.796810627f, 0.57244122f, 0.572394371f, -0.0254868492f, -0.622019708f, -0.04398809f, 0.0114005879f}},
      {"DrumSynthEdges", "DrumSynth negative sweep, zero times, root-curve shapes", [] {
         return machine({TypeDrumSynth, 0,
                         {drum({{0, 37}, {1, 3}, {2, 40}, {3, 254}, {4, 200}, {5, 254}, {14, 254}}),
                          drum({{6, 30}, {7, 128}, {8, 0}, {10, 0}, {12, 0}, {15, 200}, {16, 200}}),
                          drum({}), drum({{16, 1}, {12, 255}, {13, 128}})},
                         160, {160, 3, 9}});
       }, 0x8dc02e5bf6dab2f1ull,
       {9.96048122e-25f, 0.000406596577f, 0.390695989f, -0.685684741f, 0.482568413f, 0.224409714f, -0.643889189f, 0.12244077f}},
      {"PolySynth", "PolySynth saw, sine, square, unison 3, swept low-pass, two tracks", [] {
         return machine({TypePolySynth, 2,
                         {poly(BrightPatch, {0x41, 0x4A}), poly({}, {0, 0}), poly({}, {0x45, 0}),
                          poly({{P::UnisonPan, 200}}, {0, 255}), poly({}, {255, 0}), poly({}, {0, 0})},
                         200});
       }, 0xa7bd611c09fff510ull,
       {0.00761807524f, -0.0971706659f, -0.0626173988f, -0.109241635f, -0.0073375795f, 0.0315426961f, -0.00424243882f, 0.000414869079f}},
      {"PolySynthFilterTypes", "PolySynth triangle and noise, unison 2, filter types 2 to 6", [] {
         return machine({TypePolySynth, 1,
                         {poly(BrightPatch, {0x33}),
                          poly({{P::UnisonCount, 2}, {P::Osc1Wave, OscTriangle}, {P::Osc2Wave, OscNoise},
                                {P::Osc3Wave, OscSilence}, {P::FilterType, 2}, {P::UnisonPan, 0}}, {0}),
                          poly({{P::FilterType, 3}}, {0}), poly({{P::FilterType, 4}}, {0x34}),
                          poly({{P::FilterType, 5}}, {0}), poly({{P::FilterType, 6}, {P::FilterResonance, 254}}, {0})},
                         150});
       }, 0x5dbac1b42238aaafull,
       {0.00547291897f, 0.00169594726f, -0.0407407545f, 0.0311724748f, -0.0107485456f, 0.0756499916f, 0.104334027f, -0.0979222059f}},
      {"PolySynthGlide", "PolySynth glide over 510 samples, bypass filter, note ending inside a call", [] {
         return machine({TypePolySynth, 1,
                         {poly(BrightPatch, {0x41}),
                          poly({{P::GlideTime, 1}, {P::UnisonCount, 1}, {P::FilterType, 0}}, {0x51}),
                          poly({}, {0x38}), poly({{P::GlideTime, 0}}, {0}), poly({}, {255}), poly({}, {0}),
                          poly({}, {0}), poly({}, {0})},
                         250, {250, 100}});
       }, 0x120d6d3698f47f6cull,
       {0.00547291897f, 0.0406519659f, -0.0838043317f, 0.00767544284f, 0.00908640306f, -0.00163725577f, 0.0f, 0.0f}},
      {"PolySynthEdges", "PolySynth edge bytes: unison 0 and 32, wave 9, filter 9, resonance 0, far transposes", [] {
         return machine({TypePolySynth, 1,
                         {poly(BrightPatch, {0x41}),
                          poly({{P::UnisonCount, 0}, {P::Osc1Wave, 9}, {P::FilterType, 9}, {P::Osc2Transpose, 0}}, {0x22}),
                          poly({{P::UnisonCount, 32}, {P::FilterType, 1}, {P::FilterResonance, 0},
                                {P::Osc3Transpose, 255}, {P::Osc1Wave, OscSaw}}, {0xF7}),
                          poly({{P::FilterCutoff, 255}, {P::FilterEnvAmount, 255}, {P::LfoAmount, 0}}, {0})},
                         120});
       }, 0x4bf78887a4c5c47cull,
       {0.00547291897f, -0.000655730546f, -0.190881908f, 0.026753746f, 0.013419155f, 0.0406260863f, 0.000434645684f, 0.0248536617f}},
      {"Sampler", "Sampler two waves at 22050 and 44100 Hz, notes, volumes, note off, a wave end", [] {
         MachineCase c{TypeSampler, 2,
                       {sampler({{0x41, 0, 128, 0, 0}, {0x51, 1, 0, 0, 0}}), sampler({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}),
                        sampler({{0x4A, 1, 64, 0, 0}, {0, 0, 0, 0, 0}}), sampler({{255, 0, 0, 0, 0}, {0x35, 0, 200, 7, 9}}),
                        sampler({{0x41, 1, 255, 0, 0}, {0, 0, 0, 0, 0}})},
                       150};
         c.waves = {gsmWave(0, 22050, 2, 7), gsmWave(1, 44100, 1, 8)};
         return machine(c);
       }, 0x98d8cdb8815a09a5ull,
       {0.0f, 1.00442517f, 0.0498062074f, 0.596692622f, 0.369518101f, -0.411302328f, 1.09305048f, -0.373995215f}},
      {"SamplerEdges", "Sampler empty slot, slot above 9, 22050 Hz wave at high notes", [] {
         MachineCase c{TypeSampler, 1,
                       {sampler({{0x41, 3, 128, 0, 0}}), sampler({{0x6C, 0, 100, 0, 0}}), sampler({{0x42, 12, 128, 0, 0}}),
                        sampler({{0x13, 0, 128, 0, 0}})},
                       120};
         c.waves = {gsmWave(0, 22050, 1, 9)};
         return machine(c);
       }, 0x735d0ff43300c439ull,
       {0.0f, 0.0f, -0.779209375f, 0.0f, 0.0f, 0.0f, -0.701977491f, 0.478678375f}},

      // ------------------------------------------------ the engine
      {"EngineMix", "Engine: drum and poly synth through a chorus and a delay, gains, volume and tempo rows", [] {
         // 2646000 / (210 x 40) = 315 frames per tick, then 2646000 / (250 x 40) = 264.
         ImageBuilder b(210, 40, 8);
         b.masterRows({{200, 255, 255}, {255, 255, 255}, {90, 255, 250}, {255, 255, 255}});
         const int d = b.add({TypeDrumSynth, 1, 5, 0,
                              {drum({{0, 60}, {1, 20}, {2, 10}, {3, 100}, {4, 8}, {5, 50}, {6, 80}, {7, 96}, {8, 6},
                                     {9, 200}, {10, 5}, {11, 10}, {12, 4}, {13, 254}, {14, 254}, {15, 180}, {16, 120}})},
                              {}});
         const int p = b.add({TypePolySynth, 0, 65535, 1, {poly(BrightPatch, {0x41}), poly({}, {0x4C})}, {}});
         const int c = b.add({TypeChorus, 0, 65535, 0, {{120, 20, 1}}, {}});
         const int e = b.add({TypeStereoDelay, 0, 65535, 0, {{100, 90, 200, 180, 1, 1, 0, 0, 150, 100}}, {}});
         b.connect(d, c, 128).connect(p, c, 255).connect(c, 0, 200).connect(c, e, 77).connect(e, 0, 255);
         b.connect(d, 0, 0);
         return renderSong(b, 8);
       }, 0x6c2ec863e92eefc1ull,
       {-3612.0f, 14552.0f, 6651.0f, 4814.0f, 2830.0f, -396.0f, -1378.0f, -1968.0f}},

      // ------------------------------------------------ DSP units
      {"StateVariableFilter", "StateVariableFilter outputs 1..4 at frequencies 0, 1000, 22050, 44100, resonances 0..1", [] {
         const Samples in = inputSignal(100);
         Samples out;
         for (float frequency : {0.0f, 1000.0f, 22050.0f, 44100.0f}) {
           for (float resonance : {0.0f, 0.5f, 1.0f}) {
             StateVariableFilter filter;
             filter.setCoefficients(frequency, resonance);
             for (size_t i = 0; i < in.size(); ++i) out.push_back(filter.process(in[i], 1 + int(i % 4)));
           }
         }
         return out;
       }, 0x42ca29e80cd2eaecull,
       {1.00000002e-24f, 1.22630081e-22f, 0.160244912f, 3.75038011e-23f, 0.159756288f, -1.88256251e-24f, -0.208798558f, 2.36615397e-24f}},
      {"Biquad", "Biquad types 1..6 with a cutoff sweep from 10 Hz to 22000 Hz, q 0.04 to 10", [] {
         const Samples in = inputSignal(150);
         Samples out;
         for (int type = 1; type <= 6; ++type) {
           for (float q : {0.04f, 0.7071f, 10.0f}) {
             Biquad filter;
             for (size_t i = 0; i < in.size(); ++i) {
               filter.setup(type, float(10.0 + double(i) * (21990.0 / 299.0)), q);
               out.push_back(filter.process(in[i]));
             }
           }
         }
         return out;
       }, 0x16c319f9c2db8f37ull,
       {-4.54680702e-07f, 0.427306145f, 0.363480717f, 0.00616237475f, 0.0140972752f, 0.607241869f, -0.264686435f, -0.255572766f}},
      {"Adsr", "Adsr attack, decay, sustain time, release, zero lengths, rewind", [] {
         Samples out;
         Adsr env;
         env.attackTime = 20, env.decayTime = 30, env.sustainTime = 40, env.releaseTime = 50;
         env.sustainLevel = 0.3f;
         for (int i = 0; i < 5; ++i) out.push_back(env.next());
         env.trigger();
         for (int i = 0; i < 160; ++i) out.push_back(env.next());
         env.trigger();
         for (int i = 0; i < 60; ++i) out.push_back(env.next());
         env.rewindSustain();
         for (int i = 0; i < 10; ++i) out.push_back(env.next());
         env.release();
         env.sustainLevel = 0.9f;
         for (int i = 0; i < 30; ++i) out.push_back(env.next());
         env.release();
         for (int i = 0; i < 30; ++i) out.push_back(env.next());
         Adsr zero;
         zero.sustainLevel = 0.5f;
         zero.trigger();
         for (int i = 0; i < 5; ++i) out.push_back(zero.next());
         return out;
       }, 0x6529d5055c7be82bull,
       {0.0f, 0.603333354f, 0.300000012f, 0.108000003f, 0.25f, 0.346666664f, 0.17400001f, 0.0f}},
      {"Lfo", "Lfo rates 255, 1, 0 stepped and skipped", [] {
         Samples out;
         for (int rate : {255, 1, 0, 200}) {
           Lfo lfo;
           lfo.setRate(rate);
           for (int i = 0; i < 100; ++i) out.push_back(lfo.next());
           lfo.skip(1000);
           out.push_back(lfo.next());
         }
         return out;
       }, 0xe2ac5fe07b273abfull,
       {0.5f, 0.520674348f, 0.500019908f, 0.50010103f, 0.5f, 0.5f, 0.511950314f, 0.792965412f}},
      {"WaveLookupAndEnvelopeBlend", "waveLookup over phases from -3 to 3 and far, envelopeBlend over shapes and times", [] {
         Samples out;
         for (int i = -300; i <= 300; ++i) out.push_back(waveLookup(T(), float(double(i) / 100.3)));
         for (float p : {1.0e6f, -1.0e6f, 3.0e9f, 2.5f / 2048.0f, 0.75f / 2048.0f}) out.push_back(waveLookup(T(), p));
         for (uint32_t shape : {0u, 256u, 32768u, 65280u})
           for (int i = 0; i <= 100; ++i) out.push_back(envelopeBlend(T(), shape, float(double(i) / 97.0)));
         return out;
       }, 0xbaab0914c170af58ull,
       {0.0563213229f, 0.342043519f, -0.684946954f, 0.915514469f, -0.999966204f, 0.995223939f, 0.468055248f, 0.0f}},
      {"Tables", "Tables: sine cycle, envelope curves, noise table, random state", [] {
         Samples out(T().sine.begin(), T().sine.end());
         for (uint16_t v : T().rootCurve) out.push_back(float(v));
         for (uint16_t v : T().cubicCurve) out.push_back(float(v));
         out.insert(out.end(), T().noise.begin(), T().noise.end());
         out.push_back(float(T().randomStateAfterBuild >> 16));
         out.push_back(float(T().randomStateAfterBuild & 0xFFFF));
         return out;
       }, 0x2f83607dc23fac07ull,
       {0.0f, 0.857173383f, 0.571062326f, 0.25867489f, 0.161442921f, 0.845820487f, 0.255470455f, 59393.0f}},
      // The ties checked: 190.5 -> 190, -190.5 -> -190, 444.5 -> 444, 317.5 -> 318, 63.5 -> 64.
      {"ConvertToPcm16", "convertToPcm16 of the fixed input at volumes 0, 1, 100, 254, 255, and exact ties", [] {
         Samples in = inputSignal(300);
         in.push_back(std::numeric_limits<float>::quiet_NaN());
         in.push_back(std::numeric_limits<float>::infinity());
         Samples out;
         for (int volume : {0, 1, 100, 254, 255})
           for (float x : in) out.push_back(float(convertToPcm16(float(double(x) * 1.03), volume)));
         // Volume x sample x 127 exactly halfway: 190.5, -190.5, 444.5, 317.5, 63.5.
         for (float x : {1.5f, -1.5f, 3.5f, 2.5f, 0.5f}) out.push_back(float(convertToPcm16(x, 1)));
         return out;
       }, 0xd350a52f50580346ull,
       {0.0f, 0.0f, 90.0f, -3099.0f, 2157.0f, -14023.0f, 7903.0f, 64.0f}},
      // Checked: entry 0x41 is 261.6256, 0x4A 440.00006, entry 0 15.4338551.
      {"NoteTable", "NoteTable entries 0..254", [] {
         const NoteTable notes = buildNoteTable();
         return Samples(notes.begin(), notes.end());
       }, 0x75825fbe8168431eull,
       {15.4338551f, 77.7817535f, 391.995514f, 1975.5332f, 8372.01953f, 42192.3203f, 212636.078f, 1135340.75f}},
      {"Oscillators", "Oscillators sine, saw, square, triangle over phases -2.5 to 9e6, noise", [] {
         Samples out;
         for (int i = -250; i <= 250; ++i) {
           const double p = double(i) * 0.0173 + (i > 200 ? 9.0e6 : 0.0);
           out.insert(out.end(), {oscSine(p), oscSaw(p), oscSquare(p), oscTriangle(p)});
         }
         for (int k : {0, 1, 16383, 16384, 32767}) out.push_back(oscNoise(k));
         return out;
       }, 0xb70cf2be7b5755ceull,
       {-0.897175729f, 1.0f, -1.35109997f, 0.613865077f, 0.245599985f, -1.0f, -0.385999918f, 1.0f}},
  };
}
// clang-format on

}  // namespace
}  // namespace sp
