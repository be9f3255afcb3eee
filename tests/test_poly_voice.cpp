// The polyphonic voice: pitch, unison placement, glides, the draw order of the
// random source, and the fast render against a literal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/lanes/simd_level.h"
#include "dsp/lanes/unison_mix.h"
#include "dsp/lanes/voice_lanes.h"
#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "dsp/tables.h"
#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"
#include "machines/generators/voice_group.h"

namespace sp {
namespace {

using Params = std::array<uint8_t, PolyVoice::ParamBytes>;
using V = PolyVoice;

// Built on the first call and kept as a function-local static, so every test and the literal voice
// below read one table.
const NoteTable& notes() {
  static const NoteTable table = buildNoteTable();
  return table;
}

// One saw at full level, untransposed, unfiltered, held at full level.
Params plainPatch() {
  // Value-initialised, so every byte not set below is 0: attack, decay, release, glide, filter
  // type (bypass) and the levels and waves of oscillators 2 and 3.
  Params p{};
  p[V::UnisonCount] = 1;
  p[V::Osc1Wave] = OscSaw;
  p[V::Osc1Level] = 255;
  // A transpose byte of 128 is no shift; the literal voice subtracts 128, so 116 is -12 and 140 is
  // +12.
  p[V::Osc1Transpose] = p[V::Osc2Transpose] = p[V::Osc3Transpose] = 128;
  p[V::AmpSustain] = 255;      // amp sustain level 1
  p[V::AmpSustainTime] = 255;  // long sustain
  p[V::FilterSustain] = 255;
  p[V::FilterSustainTime] = 255;
  return p;
}

// The per-sample phase step for a frequency, worked in double and rounded to float the same way
// the literal voice's noteOn does. For example, 440.00006 Hz gives about 0.0049886629.
float incrementOf(float frequency) { return float(double(frequency) * 0.5 / 44100.0); }

// A note byte carries the octave in its high nibble and the semitone in its low one, so 0x4A and
// 0x3A are the same semitone an octave apart. The float values are compared exactly, not
// approximately.
TEST(NoteTable, Entries) {
  EXPECT_NEAR(notes()[0x41], 261.6256, 1e-4);
  EXPECT_EQ(notes()[0x4A], 440.00006f);
  EXPECT_EQ(notes()[0x3A], 220.00003f);
  EXPECT_EQ(notes()[0x01], float(16.3516));
}

// The voice draws its 3 x MaxUnison start phases copy by copy (j outer, k inner). Replaying the
// same seed checks both the values and the order, and the equal states afterwards show that
// construction makes no further draws.
TEST(PolyVoice, StartPhasesAreDrawnCopyByCopy) {
  Random random(12345);
  PolyVoice voice(random);
  Random check(12345);
  for (int j = 0; j < PolyVoice::MaxUnison; ++j)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(voice.phase(k, j), double(check.unit())) << k << " " << j;
  EXPECT_EQ(random.state(), check.state());
  EXPECT_TRUE(voice.silent());
  EXPECT_EQ(voice.lfo().phase, 0.0);
}

TEST(PolyVoice, NotePitchAndTransposition) {
  Random random(1);
  PolyVoice voice(random);
  Params p = plainPatch();
  p[V::Osc1Transpose] = 128;
  p[V::Osc2Transpose] = 116;  // -12
  p[V::Osc3Transpose] = 140;  // +12
  voice.refresh(p);
  voice.noteOn(0x4A, notes());
  EXPECT_EQ(voice.increment(0), incrementOf(440.00006f));
  EXPECT_NEAR(voice.increment(0), 0.0049886629, 1e-10);
  EXPECT_EQ(voice.increment(1), incrementOf(notes()[0x3A]));
  EXPECT_EQ(voice.increment(2), incrementOf(notes()[0x5A]));
  EXPECT_FALSE(voice.silent());

  // Semitone numbers beyond the table are held at its ends; nibbles 0 and 13..15
  // name notes of the neighbouring octaves.
  p[V::Osc1Transpose] = 0;    // -128
  p[V::Osc2Transpose] = 255;  // +127
  p[V::Osc3Transpose] = 129;  // +1
  // The new transpositions take effect at the next noteOn, which is where the literal voice works
  // out the increments.
  voice.refresh(p);
  voice.noteOn(0xFD, notes());                                // s = 15 x 12 + 13 = 193
  EXPECT_EQ(voice.increment(0), incrementOf(notes()[0x55]));  // u = 65
  EXPECT_EQ(voice.increment(1), incrementOf(notes()[0xFB]));  // u = 320 -> 191
  EXPECT_EQ(voice.increment(2), incrementOf(notes()[0xFB]));  // u = 194 -> 191
  voice.noteOn(0x40, notes());                                // s = 48: the B below 0x41
  EXPECT_EQ(voice.increment(2), incrementOf(notes()[0x41]));
  EXPECT_EQ(voice.increment(0), incrementOf(notes()[0x00]));  // u = -80 -> 0
}

// Renders one frame of a fresh voice and returns (left, right).
std::pair<float, float> firstFrame(const Params& p) {
  // Seed 777, the same as UnisonPlacement's fresh voice, so both voices start from identical
  // phases and x(j) predicts the first output frame.
  Random random(777);
  PolyVoice voice(random);
  voice.refresh(p);
  voice.noteOn(0x41, notes());
  float buffer[2] = {0.0f, 0.0f};
  // render returns true for a block that began with a sounding voice.
  EXPECT_TRUE(voice.render(buffer, 1));
  return {buffer[0], buffer[1]};
}

TEST(PolyVoice, UnisonPlacement) {
  Random random(777);
  // x(j) is copy j's first saw sample divided by 3, because the voice averages its three
  // oscillators and oscillators 2 and 3 are silent in plainPatch.
  const PolyVoice fresh(random);
  auto x = [&](int j) { return float(double(oscSaw(fresh.phase(0, j))) / 3.0); };

  // One copy is centred whatever the pan, and the detune does nothing.
  Params p = plainPatch();
  // With pan 0 the first copy's gains are 0 on the left and 1 on the right. A single copy is the
  // last copy of an odd count, however, so both gains are forced to 0.5 and the two channels come
  // out equal.
  p[V::UnisonPan] = 0;
  const auto one = firstFrame(p);
  EXPECT_EQ(one.first, float(double(x(0)) * 0.5));
  EXPECT_EQ(one.second, one.first);
  // Copy j is detuned by j x detune / count, which is zero for copy 0. Detune also changes only
  // the phases after a frame, so the first frame cannot show it.
  p[V::UnisonDetune] = 255;
  p[V::UnisonPan] = 200;
  EXPECT_EQ(firstFrame(p), one);

  // Two copies with pan 0: copy 0 right only, copy 1 left only, each halved.
  p = plainPatch();
  // Two copies with pan 0: copy 0 has gains (0, 1), then they flip to (1, 0) for copy 1, and each
  // sum is divided by the count of 2.
  p[V::UnisonCount] = 2;
  p[V::UnisonPan] = 0;
  const auto two = firstFrame(p);
  EXPECT_EQ(two.first, float(double(x(1)) / 2.0));
  EXPECT_EQ(two.second, float(double(x(0)) / 2.0));

  // Count 0 plays as 1, counts above 32 as 32.
  p[V::UnisonCount] = 0;
  // The count is clamped to 1..32, so 0 plays as a single copy and 40 plays as 32.
  EXPECT_EQ(firstFrame(p), one);
  Params p32 = plainPatch(), p40 = plainPatch();
  p32[V::UnisonCount] = 32;
  p40[V::UnisonCount] = 40;
  EXPECT_EQ(firstFrame(p32), firstFrame(p40));
}

TEST(PolyVoice, GlideMovesTheIncrementsWithoutSnapping) {
  Random random(1);
  PolyVoice voice(random);
  Params p = plainPatch();
  p[V::GlideTime] = 1;  // 510 samples
  voice.refresh(p);
  voice.noteOn(0x41, notes());
  const float from = voice.increment(0);
  std::vector<float> buffer(2 * 600);
  // The first note on a fresh voice jumps straight to its pitch, so rendering leaves the increment
  // where noteOn set it.
  voice.render(buffer.data(), 100);
  EXPECT_EQ(voice.increment(0), from);

  voice.noteOn(0x4A, notes());  // on a sounding voice: glide, no restart
  EXPECT_EQ(voice.glideRemaining(), 510);
  EXPECT_FALSE(voice.ampEnv().released);
  EXPECT_EQ(voice.ampEnv().counter, 0);  // the sustain starts over (attack and decay are 0)
  // The reference repeats the voice's arithmetic: a double step from the float target and start,
  // divided by the float length. It then accumulates 510 float-rounded additions, since the
  // increment is stored as a float after every frame.
  const double step = (double(incrementOf(notes()[0x4A])) - double(from)) / double(510.0f);
  float expected = from;
  for (int i = 0; i < 510; ++i) expected = float(double(expected) + step);
  // 600 frames cover the 510 glide frames. The glide counter stops at 0, so the last 90 frames
  // leave the increment alone.
  voice.render(buffer.data(), 300);
  voice.render(buffer.data(), 300);
  EXPECT_EQ(voice.glideRemaining(), 0);
  EXPECT_EQ(voice.increment(0), expected);
  EXPECT_NE(expected, incrementOf(notes()[0x4A]));  // the float sums do not land on the target

  // Gliding on a finished voice starts it afresh at the new pitch.
  Params shortNote = p;
  shortNote[V::AmpSustainTime] = 0;  // sustain time 0, release 0: two samples
  voice.refresh(shortNote);
  voice.noteOn(0x30, notes());
  voice.render(buffer.data(), 10);
  // With sustain time 0 and release 0 the amp envelope finishes within the 10 frames.
  EXPECT_TRUE(voice.ampEnv().finished());
  // The amp envelope has finished, so noteOn takes the fresh-start branch: the increments are set
  // straight to the target and no glide is set up, even though the glide time is 1.
  voice.noteOn(0x41, notes());
  EXPECT_EQ(voice.increment(0), from);
  EXPECT_EQ(voice.glideRemaining(), 0);
}

TEST(PolyVoice, TurnsSilentInTheBlockAfterItsEnvelopeFinished) {
  Random random(1);
  PolyVoice voice(random);
  Params p = plainPatch();
  p[V::AmpSustainTime] = 0;
  p[V::AmpRelease] = 1;  // release 441 samples
  voice.refresh(p);
  voice.noteOn(0x41, notes());
  std::vector<float> buffer(2 * 1000, 0.0f);
  // The envelope is still in its sustain, so this block sounds.
  EXPECT_TRUE(voice.render(buffer.data(), 10));
  // Note byte 255 releases both envelopes and leaves pitch, phases and filters as they were.
  voice.noteOn(255, notes());
  // The 441-sample release ends inside this 1000-frame block. The call still returns true, and the
  // voice stays not silent, because the finished check runs only when a block starts.
  EXPECT_TRUE(voice.render(buffer.data(), 1000));
  EXPECT_TRUE(voice.ampEnv().finished());
  EXPECT_FALSE(voice.silent());
  // Frame 1 still carries the release. The last frame, after the envelope finished, adds nothing
  // to the zeroed buffer.
  EXPECT_NE(buffer[2], 0.0f);
  EXPECT_EQ(buffer[2 * 999], 0.0f);
  const double lfoPhase = voice.lfo().phase;
  std::fill(buffer.begin(), buffer.end(), 0.5f);
  // The next block finds the envelope finished. It marks the voice silent, leaves the buffer
  // untouched and returns false.
  EXPECT_FALSE(voice.render(buffer.data(), 1000));
  EXPECT_TRUE(voice.silent());
  EXPECT_EQ(buffer, std::vector<float>(2000, 0.5f));
  // A silent voice still advances its LFO by the block's frames, in that exact double expression,
  // so its phase stays where a rendering voice's would be.
  EXPECT_EQ(voice.lfo().phase, 1000.0 * voice.lfo().step + lfoPhase);
}

// phaseFraction and phaseModTwo must give exactly std::fmod's result for every input.
TEST(OscillatorTable, ExactPhaseRemainders) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> wide(-3.0e7, 3.0e7), narrow(-4.0, 4.0);
  for (int i = 0; i < 200000; ++i) {
    // The inputs are rounded through float, since the literal waves take the phase as a float. Odd
    // iterations draw magnitudes up to 3e7 and even ones stay within plus or minus 4.
    const double x = double(float(i % 2 ? wide(gen) : narrow(gen)));
    ASSERT_EQ(phaseFraction(x), std::fmod(x, 1.0)) << x;
    ASSERT_EQ(phaseModTwo(x), std::fmod(x, 2.0)) << x;
  }
  // Edge inputs: zero, whole negatives, magnitudes past 2^53 (where every double is whole and the
  // remainder is 0), 2^52, and 2^52 + 1, whose remainder by 2 is 1.
  for (double x : {0.0, -1.0, 2.0, 3.0, 1.0e20, -1.0e20, double(0x1p52), 4503599627370497.0}) {
    EXPECT_EQ(phaseFraction(x), std::fmod(x, 1.0)) << x;
    EXPECT_EQ(phaseModTwo(x), std::fmod(x, 2.0)) << x;
  }
  // Worked through the literal definitions: triangle at phase 0 is (0 - 0.5) x 2 = -1; at 1 it is
  // 1; at 1.5 the remainder 1.5 folds to 0.5 and gives 0. Square is 1 below a remainder of 0.5,
  // and 2.5 leaves 0.5, so -1. Saw at 3.25 is 0.25 - 0.5. Noise maps 0..32767 onto -1..1 by v /
  // 16383.5 - 1.
  EXPECT_EQ(oscTriangle(0.0), -1.0f);
  EXPECT_EQ(oscTriangle(1.0), 1.0f);
  EXPECT_EQ(oscTriangle(1.5), 0.0f);
  EXPECT_EQ(oscSquare(0.4999), 1.0f);
  EXPECT_EQ(oscSquare(2.5), -1.0f);
  EXPECT_EQ(oscSaw(3.25), -0.25f);
  EXPECT_EQ(oscNoise(0), -1.0f);
  EXPECT_EQ(oscNoise(32767), 1.0f);
}

// The waveforms as defined, with the library's fmod and the exact sine.
float literalWave(int wave, double p, Random& random) {
  // Wave codes 1 to 5 as the literal voice reads them. Refresh maps any code above 5 to 0, which
  // falls to the default silence and makes no draw.
  switch (wave) {
    case 1: return sinToFloat(p * double(3.14f) * 2.0);
    // The phase is rounded to float before the remainder, which loses the fraction for large
    // phases.
    case 2: return float(double(float(std::fmod(double(float(p)), 1.0))) - 0.5);
    case 3: return float(std::fmod(double(float(p)), 1.0)) < 0.5f ? 1.0f : -1.0f;
    // Each noise call draws from the shared source, so the draws come frame by frame, copy by
    // copy, oscillator by oscillator.
    case 4: return float(double(random.next()) / 16383.5 - 1.0);
    case 5: {
      float a = float(std::fmod(double(float(p)), 2.0));
      if (a > 1.0f) a = float(2.0 - double(a));
      return float((double(a) - 0.5) * 2.0);
    }
    default: return 0.0f;
  }
}

// A literal voice: every step in the order of its definition, one
// oscillator call per copy and oscillator, one filter set-up per channel.
struct LiteralVoice {
  // Draws all 32 x 3 start phases in the same copy-then-oscillator order as PolyVoice, so a voice
  // built from an equal seed starts with identical phases and leaves the source in the same state.
  explicit LiteralVoice(Random& r) : random(r) {
    for (int j = 0; j < 32; ++j)
      for (int k = 0; k < 3; ++k) phases[k][j] = random.unit();
    lfo.reset();
  }
  void refresh(const Params& p) {
    // A count of 0 plays as 1, and anything above 32 plays as 32.
    unisonCount = std::clamp(int(p[V::UnisonCount]), 1, 32);
    for (int k = 0; k < 3; ++k) {
      wave[k] = p[size_t(V::Osc1Wave + V::OscParamStride * k)] > 5 ? 0 : p[size_t(V::Osc1Wave + V::OscParamStride * k)];
      oscLevel[k] = float(double(p[size_t(V::Osc1Level + V::OscParamStride * k)]) / 255.0);
      transpose[k] = p[size_t(V::Osc1Transpose + V::OscParamStride * k)] - 128;
    }
    // A byte of 255 gives the largest spread, the float 0.0002 widened to double. The spread is
    // shared out across copies in render.
    unisonDetune = double(p[V::UnisonDetune]) / 255.0 * double(0.0002f);
    // Filter types above 6 act as 0, which stage passes through unfiltered.
    filterType = p[V::FilterType] > 6 ? 0 : p[V::FilterType];
    const float x = float(double(p[V::FilterCutoff]) / 255.0);
    // The cutoff is quadratic in the byte: 255 gives 22050, and 128 gives about 0.502 squared x
    // 22050, roughly 5556.
    cutoff = float(double(float(double(x) * double(x))) * 22050.0);
    // A resonance byte of 0 is read as 1, so q stays above zero: 1 gives 10 / 255 and 255 gives
    // 10.
    q = float(double(p[V::FilterResonance] == 0 ? 1 : p[V::FilterResonance]) / 255.0 * 10.0);
    for (int e = 0; e < 2; ++e) {
      Adsr& env = e == 0 ? ampEnv : filterEnv;
      // Each envelope's five bytes follow each other: attack, decay, sustain, sustain time, release.
      const size_t b = e == 0 ? V::AmpAttack : V::FilterAttack;
      // Times are counted in samples: 441 per step for attack, decay and release, and 4410 per
      // step for sustain time.
      env.attackTime = p[b] * 441;
      env.decayTime = p[b + 1] * 441;
      env.sustainLevel = float(double(p[b + 2]) / 255.0);
      env.sustainTime = p[b + 3] * 4410;
      env.releaseTime = p[b + 4] * 441;
    }
    // Maps 0..255 onto -22050..22050, so the envelope can push the cutoff either way. The LFO
    // amount below maps the same way.
    filterEnvAmount = float(double(p[V::FilterEnvAmount]) / 255.0 * 44100.0 - 22050.0);
    lfo.setRate(p[V::LfoRate]);
    lfoAmount = float(double(p[V::LfoAmount]) / 255.0 * 44100.0 - 22050.0);
    glideTime = p[V::GlideTime];
    unisonPan = float(double(p[V::UnisonPan]) / 255.0);
  }
  void noteOn(int b) {
    // A note-off changes no pitch and no filter state; it only releases both envelopes.
    if (b == 255) {
      ampEnv.release();
      filterEnv.release();
      return;
    }
    // Both filter channels are reset on every note, whether it glides or starts afresh.
    left = Biquad{};
    right = Biquad{};
    // s counts semitones from the octave nibble. A low nibble of 12 to 15 runs into the next
    // octave, so 0xFD gives 193.
    const int s = (b >> 4) * 12 + (b & 15);
    float target[3];
    for (int k = 0; k < 3; ++k) {
      // Clamped to the 192 notes, 0..191, then split back into an octave nibble and a semitone, so
      // 191 reads entry 0xFB.
      const int u = std::clamp(s + transpose[k], 0, 191);
      target[k] = float(double(notes()[size_t(((u / 12) << 4) | (u % 12))]) * 0.5 / 44100.0);
    }
    // Starts afresh when the patch has no glide or the previous note has finished: the increments
    // jump to the target and both envelopes retrigger.
    if (glideTime == 0 || ampEnv.finished()) {
      for (int k = 0; k < 3; ++k) increment[k] = target[k], glideStep[k] = 0;
      glideRemaining = 0;
      silent = false;
      ampEnv.trigger();
      filterEnv.trigger();
    } else {
      // Otherwise it glides over glideTime x 510 samples with a per-sample step kept in double.
      // The envelopes are not retriggered; their sustain stage starts over.
      glideRemaining = glideTime * 510;
      silent = false;
      const float length = float(glideTime * 510);
      for (int k = 0; k < 3; ++k) glideStep[k] = (double(target[k]) - double(increment[k])) / double(length);
      ampEnv.rewindSustain();
      filterEnv.rewindSustain();
    }
  }
  // Type 0 bypasses the filter. Any other type sets the filter up again on every sample with that
  // sample's cutoff.
  static float stage(int type, float in, float fc, float q, Biquad& f) {
    if (type == 0) return in;
    f.setup(type, fc, q);
    return f.process(in);
  }
  bool render(float* buffer, int frames) {
    // The finished check runs only at the start of a block. A voice whose envelope ends mid-block
    // therefore goes silent on the following call, and the LFO keeps time while silent.
    if (silent || ampEnv.finished()) {
      if (!silent) silent = true;
      lfo.skip(frames);
      return false;
    }
    for (int i = 0; i < frames; ++i) {
      // The gains restart every frame at pan x 0.5 on the left and its complement on the right, so
      // pan 0 gives (0, 1) and pan 255 gives (0.5, 0.5).
      float gL = float(double(unisonPan) * 0.5);
      float gR = float(1.0 - double(gL));
      // The LFO and both envelopes advance once per frame, before the copies are summed.
      const float m = lfo.next(), a = ampEnv.next(), e = filterEnv.next();
      float sumL = 0, sumR = 0;
      for (int j = 0; j < unisonCount; ++j) {
        float v[3];
        // All three oscillators are called for every copy, silent ones included. Only noise
        // consumes draws.
        for (int k = 0; k < 3; ++k) v[k] = float(double(literalWave(wave[k], phases[k][j], random)) * double(oscLevel[k]));
        // The sum order, oscillator 2 + oscillator 1 and then + oscillator 3 in double, is part of
        // the definition; a different order can change the rounded bits.
        const float x = float(((double(v[1]) + double(v[0])) + double(v[2])) / 3.0);
        // With an odd count the last copy is centred, since no partner on the other side is left
        // for it.
        if (unisonCount % 2 == 1 && j == unisonCount - 1) gL = gR = 0.5f;
        sumL = float(double(x) * double(gL) + double(sumL));
        sumR = float(double(x) * double(gR) + double(sumR));
        // Copy j runs j x detune / count faster, so the copies fan out above copy 0, which is
        // never detuned.
        const double d = double(j) * unisonDetune / double(unisonCount);
        // The operand order of each sum is fixed for the bit match: the third oscillator adds the
        // detune before its increment.
        phases[0][j] = (double(increment[0]) + d) + phases[0][j];
        phases[1][j] = (double(increment[1]) + d) + phases[1][j];
        phases[2][j] = (d + double(increment[2])) + phases[2][j];
        // The gains swap after every copy, so the copies alternate between the two sides.
        gL = float(1.0 - double(gL));
        gR = float(1.0 - double(gR));
      }
      const float cnt = float(unisonCount);
      // The channel sums are averages over the copies, so adding copies does not raise the level.
      sumL = float(double(sumL) / double(cnt));
      sumR = float(double(sumR) / double(cnt));
      // The negated comparisons send a not-a-number to 22000 first; after that, nothing below 10
      // is left unclamped. For example, 1000 x 1 + 500 - 20000 x 0.5 = -8500 ends at 10.
      float fc = float((double(filterEnvAmount) * double(e) + double(cutoff)) + double(lfoAmount) * double(m));
      if (!(fc < 22000.0f)) fc = 22000.0f;
      if (!(fc > 10.0f)) fc = 10.0f;
      // The amp envelope scales the signal before the filter, and each channel is added into the
      // buffer, not written over it.
      const float l = stage(filterType, float(double(sumL) * double(a)), fc, q, left);
      buffer[2 * i] = float(double(l) + double(buffer[2 * i]));
      const float r = stage(filterType, float(double(sumR) * double(a)), fc, q, right);
      buffer[2 * i + 1] = float(double(r) + double(buffer[2 * i + 1]));
      // The glide step is applied after the frame is output, so the first frame after noteOn still
      // uses the starting increment.
      if (glideRemaining > 0) {
        --glideRemaining;
        for (int k = 0; k < 3; ++k) increment[k] = float(double(increment[k]) + glideStep[k]);
      }
    }
    // Returns true for any block that began sounding, even when the envelope finishes inside it.
    return true;
  }

  // A reference to the caller's source, so the voices built on one source take their start phases
  // and noise draws from it in turn.
  Random& random;
  Adsr ampEnv, filterEnv;
  Lfo lfo;
  float unisonPan = 0;
  int unisonCount = 1, wave[3] = {}, filterType = 0, transpose[3] = {};
  // All 32 copies get a start phase, but only the first unisonCount advance during render.
  double phases[3][32] = {};
  float oscLevel[3] = {}, cutoff = 0, filterEnvAmount = 0, q = 0;
  double unisonDetune = 0;
  float increment[3] = {};
  double glideStep[3] = {};
  float lfoAmount = 0;
  // A new voice stays silent until its first noteOn.
  bool silent = true;
  int glideTime = 0, glideRemaining = 0;
  Biquad left, right;
};

TEST(PolyVoice, RenderMatchesTheLiteralVoiceBitForBit) {
  std::mt19937 gen(2024);
  auto byte = [&](int lo, int hi) { return uint8_t(std::uniform_int_distribution<int>(lo, hi)(gen)); };
  int audibleSteps = 0;
  for (int scenario = 0; scenario < 60; ++scenario) {
    // Three sources with one seed. After every step their states must be equal, which shows that
    // all three forms made the same number of draws.
    Random fastRandom(uint32_t(scenario) + 99), literalRandom(uint32_t(scenario) + 99), plainRandom(uint32_t(scenario) + 99);
    PolyVoice fast(fastRandom);
    PolyVoice plain(plainRandom);
    LiteralVoice literal(literalRandom);
    std::vector<float> a(2 * 700), b(2 * 700), c(2 * 700);
    for (int step = 0; step < 12; ++step) {
      if (step % 4 == 0) {
        Params p;
        for (auto& v : p) v = byte(0, 255);
        // The random patch is narrowed in places: counts up to 36 exercise the clamp, waves up to
        // 7 and filter types up to 8 exercise the out-of-range codes, and times of 0..2 let
        // envelopes and glides finish inside blocks.
        p[V::UnisonCount] = byte(0, 36);
        for (int k = 0; k < 3; ++k) p[size_t(V::Osc1Wave + V::OscParamStride * k)] = byte(0, 7);
        if (scenario % 3 == 0)
          p[size_t(V::Osc1Wave + V::OscParamStride * byte(0, 2))] = OscNoise;  // often two or three noise oscillators
        p[V::FilterType] = byte(0, 8);
        for (int e : {V::AmpAttack, V::AmpDecay, V::AmpSustainTime, V::AmpRelease, V::FilterAttack, V::FilterDecay,
                      V::FilterSustainTime, V::FilterRelease})
          p[size_t(e)] = byte(0, 2);
        p[V::GlideTime] = byte(0, 2);
        fast.refresh(p);
        plain.refresh(p);
        literal.refresh(p);
      }
      // Every step that is 3 mod 5 sends a note-off. Otherwise a note comes only on even steps, so
      // odd steps render the held note further.
      const int note = step % 5 == 3 ? 255 : byte(1, 254);
      if (step % 2 == 0 || note == 255) {
        fast.noteOn(uint8_t(note), notes());
        plain.noteOn(uint8_t(note), notes());
        literal.noteOn(note);
      }
      // Blocks of 1 to 690 frames, always within the 700-frame buffers.
      const int frames = byte(1, 255) + byte(0, 255) + byte(0, 180);
      // The buffers are prefilled with a non-zero pattern, so any render that overwrote instead of
      // adding would differ.
      for (int i = 0; i < 2 * frames; ++i) a[size_t(i)] = b[size_t(i)] = c[size_t(i)] = float(i % 7) * 0.125f;
      const bool ra = fast.render(a.data(), frames);
      const bool rb = literal.render(b.data(), frames);
      // renderPlain is the voice's second render path, and it must agree with the literal voice
      // too.
      const bool rc = plain.renderPlain(c.data(), frames);
      ASSERT_EQ(ra, rb) << scenario << " " << step;
      ASSERT_EQ(rc, rb) << scenario << " " << step;
      // Counts steps that changed the buffer at all, so that silent scenarios cannot make the
      // comparison pass vacuously.
      for (int i = 0; i < 2 * frames; ++i)
        if (a[size_t(i)] != float(i % 7) * 0.125f) {
          ++audibleSteps;
          break;
        }
      for (int i = 0; i < 2 * frames; ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(a[size_t(i)]), std::bit_cast<uint32_t>(b[size_t(i)]))
            << "scenario " << scenario << " step " << step << " sample " << i;
      ASSERT_EQ(c, b) << "plain render, scenario " << scenario << " step " << step;
      // Equal states mean the same number of noise draws were made in the same order.
      ASSERT_EQ(fastRandom.state(), literalRandom.state()) << scenario << " " << step;
      ASSERT_EQ(plainRandom.state(), literalRandom.state()) << scenario << " " << step;
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < PolyVoice::MaxUnison; ++j) ASSERT_EQ(fast.phase(k, j), literal.phases[k][j]) << k << " " << j;
      ASSERT_EQ(fast.silent(), literal.silent);
      ASSERT_EQ(fast.lfo().phase, literal.lfo.phase);
    }
  }
  EXPECT_GT(audibleSteps, 300);  // of 720
}

// The unison kernel on the processor's widest vector unit against the
// baseline one, on random phases, increments, levels and every waveform.
TEST(UnisonMix, VectorKernelMatchesTheBaselineBitForBit) {
  std::mt19937 gen(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int scenario = 0; scenario < 400; ++scenario) {
    // The copy count cycles through 1..MaxCopies.
    const int count = 1 + scenario % UnisonChunk::MaxCopies;
    alignas(64) double detune[UnisonChunk::MaxCopies] = {}, gainL[UnisonChunk::MaxCopies] = {},
                       gainR[UnisonChunk::MaxCopies] = {};
    for (int j = 0; j < count; ++j) {
      detune[j] = unit(gen) * 2e-4;
      // The gains are rounded through float, and the right gain is the left one's complement.
      gainL[j] = float(unit(gen));
      gainR[j] = float(1.0 - gainL[j]);
    }
    std::array<std::array<double, UnisonChunk::MaxCopies>, 3> phasesA{}, phasesB{};
    for (auto& row : phasesA)
      for (double& p : row) p = unit(gen) * (scenario % 4 == 0 ? 1e6 : 2.0) - (scenario % 5 == 0 ? 1.0 : 0.0);
    phasesB = phasesA;
    UnisonChunk a;
    // int(unit x MaxFrames) % MaxFrames lies in 0..MaxFrames-1, so a run has 1..MaxFrames frames.
    a.frames = 1 + int(unit(gen) * UnisonChunk::MaxFrames) % UnisonChunk::MaxFrames;
    a.count = count;
    a.detune = detune;
    a.gainL = gainL;
    a.gainR = gainR;
    for (int k = 0; k < 3; ++k) {
      // unit is below 1, so the wave code lies in 0..5.
      a.wave[size_t(k)] = int(unit(gen) * 6.0);
      // Every seventh scenario silences all three oscillators by level.
      a.level[size_t(k)] = scenario % 7 == 0 ? 0.0 : double(float(unit(gen)));
      // Noise oscillators are ranked in oscillator order. The rank picks each one's draw within a
      // copy, and noiseCount is the draws per copy.
      if (a.wave[size_t(k)] == OscNoise) a.noiseRank[size_t(k)] = a.noiseCount++;
      for (int i = 0; i < UnisonChunk::MaxFrames; ++i) a.increment[k][i] = float(unit(gen) * 0.05);
    }
    // Room for a full run's draws at the largest possible noise count, 3 per copy.
    std::vector<uint16_t> noise(size_t(UnisonChunk::MaxFrames * 3 * count));
    for (uint16_t& v : noise) v = uint16_t(unit(gen) * 32767.0);
    a.noise = noise.data();
    // b is copied before the phase pointers are set, so each kernel gets its own phase array from
    // identical starts.
    UnisonChunk b = a;
    a.phases = &phasesA;
    b.phases = &phasesB;
    mixUnison(a);
    {
      // The baseline kernel is forced only inside this block; the scope restores the previous
      // level on exit.
      const ScopedSimdLevel baseline(SimdLevel::Baseline);
      mixUnison(b);
    }
    // The phases must match exactly too, since the next chunk would carry any difference on.
    ASSERT_EQ(phasesA, phasesB) << scenario;
    for (int i = 0; i < a.frames; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(a.sumL[i]), std::bit_cast<uint32_t>(b.sumL[i])) << scenario << " " << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(a.sumR[i]), std::bit_cast<uint32_t>(b.sumR[i])) << scenario << " " << i;
    }
  }
}

// Voices rendered together (their runs interleaved, their filters stepping
// side by side in lanes) against the plain form rendering them one after the
// other: the output bits, every voice's state and the draws from the shared
// source, over blocks that start and end inside runs, notes that start, end
// and glide at block starts, envelopes that finish inside a run, mixed filter
// types and noise; both into one buffer and into a buffer per voice.
TEST(PolyVoice, VoicesRenderedTogetherMatchThePlainFormBitForBit) {
  enum Filters { Bypass, LowPassOnly, Mixed };
  struct Case {
    const char* name;
    int voices;
    Filters filters;
    bool glide;
    bool noise;
    bool ownBuffers;
  };
  const Case cases[] = {
      {"one voice", 1, Mixed, false, false, false},
      {"two low-passes", 2, LowPassOnly, false, false, false},
      {"three, mixed types", 3, Mixed, false, true, false},
      {"four, gliding", 4, Mixed, true, false, false},
      {"five: a full group and one", 5, LowPassOnly, false, true, false},
      {"six, all bypassed", 6, Bypass, false, false, false},
      {"seven, gliding, noise", 7, Mixed, true, true, false},
      {"nine, own buffers", 9, Mixed, false, true, true},
      {"ten, gliding, own buffers", 10, LowPassOnly, true, false, true},
  };
  // Block lengths below, at and across 32, plus long ones, so runs start and end inside blocks.
  const int blockFrames[] = {1, 31, 32, 33, 64, 100, 257, 5, 700, 96, 2};
  constexpr int MaxBlock = 700;
  int audible = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed depends on the case, so every case draws its own reproducible events.
    std::mt19937 gen(uint32_t(c.voices) * 7919u + (c.glide ? 1u : 0u) + (c.noise ? 2u : 0u));
    auto byte = [&](int lo, int hi) { return uint8_t(std::uniform_int_distribution<int>(lo, hi)(gen)); };
    // One source per form, shared by all its voices. Each voice is built in turn, so the start
    // phases are drawn in the same order in both forms.
    Random fastRandom(4242), plainRandom(4242);
    std::vector<PolyVoice> fast, plain;
    // Reserved so that neither vector reallocates while its voices are built.
    fast.reserve(size_t(c.voices));
    plain.reserve(size_t(c.voices));
    for (int v = 0; v < c.voices; ++v) {
      fast.emplace_back(fastRandom);
      plain.emplace_back(plainRandom);
    }
    // A stride of 0 makes every voice add into one shared stereo buffer; otherwise voice v writes
    // at v x 2 x MaxBlock floats.
    const size_t stride = c.ownBuffers ? 2 * size_t(MaxBlock) : 0;
    const size_t floats = c.ownBuffers ? size_t(c.voices) * stride : 2 * size_t(MaxBlock);
    std::vector<float> a(floats), b(floats);
    // One scratch is reused across all steps, so no state left in it between calls may change the
    // result.
    VoiceGroupScratch scratch;
    for (int step = 0; step < 44; ++step) {
      for (int v = 0; v < c.voices; ++v) {
        // Each voice gets a new patch every eighth step, and otherwise with a 1 in 10 chance
        // before its event.
        if (step % 8 == 0 || byte(0, 9) == 0) {
          Params p;
          for (auto& x : p) x = byte(0, 255);
          p[V::UnisonCount] = byte(0, 7);
          for (int k = 0; k < 3; ++k) p[size_t(V::Osc1Wave + V::OscParamStride * k)] = byte(0, 7);
          if (c.noise && byte(0, 1) == 0) p[size_t(V::Osc1Wave + V::OscParamStride * byte(0, 2))] = OscNoise;
          p[V::FilterType] = c.filters == Bypass ? 0 : c.filters == LowPassOnly ? 1 : byte(0, 6);
          for (int e : {V::AmpAttack, V::AmpDecay, V::AmpSustainTime, V::AmpRelease, V::FilterAttack, V::FilterDecay,
                        V::FilterSustainTime, V::FilterRelease})
            p[size_t(e)] = byte(0, 2);
          p[V::GlideTime] = c.glide ? byte(0, 3) : 0;
          fast[size_t(v)].refresh(p);
          plain[size_t(v)].refresh(p);
        }
        // Event 0 is a note-off, 1 and 2 are a new note, and 3 to 5 leave the voice as it is.
        const int event = byte(0, 5);
        if (event <= 2) {
          const uint8_t note = event == 0 ? 255 : byte(1, 254);
          fast[size_t(v)].noteOn(note, notes());
          plain[size_t(v)].noteOn(note, notes());
        }
      }
      const int frames = blockFrames[size_t(step) % std::size(blockFrames)];
      for (size_t i = 0; i < floats; ++i) a[i] = b[i] = float(i % 5) * 0.25f;
      // The group renders all voices at once and takes its noise from the shared source, while the
      // plain form renders each voice into its own slice, one after the other.
      renderVoices(fast.data(), c.voices, a.data(), stride, frames, fastRandom, scratch);
      for (int v = 0; v < c.voices; ++v) plain[size_t(v)].renderPlain(b.data() + size_t(v) * stride, frames);
      for (size_t i = 0; i < floats; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
            << "step " << step << ", float " << i << " (voice " << (stride != 0 ? i / stride : 0) << ")";
        if (a[i] != float(i % 5) * 0.25f) ++audible;
      }
      ASSERT_EQ(fastRandom.state(), plainRandom.state()) << "step " << step;
      for (int v = 0; v < c.voices; ++v) {
        const PolyVoice& f = fast[size_t(v)];
        const PolyVoice& q = plain[size_t(v)];
        ASSERT_EQ(f.silent(), q.silent()) << "voice " << v << " step " << step;
        ASSERT_EQ(f.glideRemaining(), q.glideRemaining()) << "voice " << v << " step " << step;
        ASSERT_EQ(f.lfo().phase, q.lfo().phase) << "voice " << v << " step " << step;
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(f.increment(k), q.increment(k)) << "voice " << v << " step " << step;
          for (int j = 0; j < PolyVoice::MaxUnison; ++j)
            ASSERT_EQ(f.phase(k, j), q.phase(k, j)) << "voice " << v << " step " << step;
        }
      }
    }
  }
  // Demands that much of the output changed, so the bit comparison covers real sound and not only
  // silence.
  EXPECT_GT(audible, 100000);
}

// The voice's per-frame arithmetic around its filters, in lanes on both
// instruction sets, against the operations written out frame by frame, over
// runs of every length and values that include not-a-numbers, infinities,
// zeros of both signs, subnormals and the cutoff's limits.
TEST(VoiceLanes, MatchTheFrameByFrameFormBitForBit) {
  // A few frames worked out by hand first: 3 / 3 x 0.5; 6 / 4 = 1.5 x 2;
  // cutoffs 1000 x 1 + 500 - 20000 x 0.5 = -8500 held at 10, 100 x 0.25 +
  // 20 + 0 = 45, a not-a-number held at 22000; the output 0.5 x 0.5 + 1.
  {
    const float sumL[2] = {3.0f, 6.0f}, sumR[2] = {-3.0f, 0.0f}, amp[2] = {0.5f, 2.0f};
    float inL[2], inR[2];
    // With three copies: 3 / 3 x 0.5 = 0.5 on the left and -3 / 3 x 0.5 = -0.5 on the right.
    voiceInputRun(sumL, sumR, amp, 3.0, 1, inL, inR);
    EXPECT_EQ(inL[0], 0.5f);
    EXPECT_EQ(inR[0], -0.5f);
    voiceInputRun(sumL + 1, sumR + 1, amp + 1, 4.0, 1, inL, inR);
    EXPECT_EQ(inL[0], 3.0f);
    const float env[3] = {1.0f, 0.25f, std::numeric_limits<float>::quiet_NaN()};
    const float lfo[3] = {0.5f, 0.0f, 0.0f};
    float cutoff[3];
    voiceCutoffRun(env, lfo, 1000.0f, 500.0f, -20000.0f, 1, cutoff);
    // Two frames share one LFO amount, but their LFO values are 0. The second frame's not-a-number
    // envelope makes a not-a-number cutoff, which is held at 22000.
    voiceCutoffRun(env + 1, lfo + 1, 100.0f, 20.0f, 7.0f, 2, cutoff + 1);
    EXPECT_EQ(cutoff[0], 10.0f);
    EXPECT_EQ(cutoff[1], 45.0f);
    EXPECT_EQ(cutoff[2], 22000.0f);
    float out[2] = {1.0f, -1.0f};
    const float left = 0.5f, right = 0.5f;
    // Output is interleaved: the left value adds into out[0] and the right into out[1].
    addVoiceOutputRun(out, &left, &right, 1);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -0.5f);
  }
  std::mt19937 gen(314);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // The processor's own not-a-number, the only one a voice makes: a kernel
  // never meets two of different bits (whose order would decide the result).
  volatile float zero = 0.0f;
  // volatile keeps the division from being worked out when compiling, so it runs on the processor.
  const float defaultNaN = zero / zero;
  // Besides the not-a-number, infinities and both zeros, the cutoff's limits 10 and 22000 appear
  // with their nearest neighbours just inside and outside.
  const float specials[] = {defaultNaN,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            1e-40f,
                            -1e30f,
                            10.0f,
                            22000.0f,
                            9.999999f,
                            22000.002f};
  // About 8 in 100 values are special; the rest are uniform within plus or minus scale.
  auto value = [&](double scale) {
    if (unit(gen) < 0.08) return specials[size_t(unit(gen) * double(std::size(specials))) % std::size(specials)];
    return float((unit(gen) * 2.0 - 1.0) * scale);
  };
  auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
  constexpr int MaxRun = UnisonChunk::MaxFrames;
  for (int scenario = 0; scenario < 2000; ++scenario) {
    // Run lengths cycle through 1..MaxRun.
    const int n = 1 + scenario % MaxRun;
    float a[MaxRun], b[MaxRun], c[MaxRun], d[MaxRun], out[2 * MaxRun];
    for (int i = 0; i < MaxRun; ++i) {
      a[i] = value(32.0);
      b[i] = value(32.0);
      c[i] = value(1.0);
      d[i] = value(1.0);
    }
    for (float& v : out) v = value(4.0);
    // Copy counts of 1 to 32 divide the input sums.
    const double count = double(1 + scenario % 32);
    const float envAmount = value(22050.0), base = float(unit(gen) * 22050.0), lfoAmount = value(22050.0);
    for (int set = 0; set < 2; ++set) {
      // The same inputs go through the AVX2 kernels and then the baseline ones. Each must match
      // the frame-by-frame reference below.
      const ScopedSimdLevel level(set == 0 ? SimdLevel::Avx2 : SimdLevel::Baseline);
      float inL[MaxRun], inR[MaxRun], cutoff[MaxRun], sum[2 * MaxRun];
      // Each set starts from its own copy of the same output, since addVoiceOutputRun adds in
      // place.
      std::copy_n(out, 2 * n, sum);
      voiceInputRun(a, b, c, count, n, inL, inR);
      voiceCutoffRun(c, d, envAmount, base, lfoAmount, n, cutoff);
      addVoiceOutputRun(sum, a, b, n);
      for (int i = 0; i < n; ++i) {
        // The reference rounds the division to float before the multiplication by the amp value,
        // exactly as the literal voice does.
        ASSERT_TRUE(same(inL[i], float(double(float(double(a[i]) / count)) * double(c[i]))))
            << "left input, set " << set << " scenario " << scenario << " frame " << i;
        ASSERT_TRUE(same(inR[i], float(double(float(double(b[i]) / count)) * double(c[i]))))
            << "right input, set " << set << " scenario " << scenario << " frame " << i;
        // The same sum order and negated clamps as the literal voice, so not-a-numbers and limit
        // values land identically.
        float f = float((double(envAmount) * double(c[i]) + double(base)) + double(lfoAmount) * double(d[i]));
        if (!(f < 22000.0f)) f = 22000.0f;
        if (!(f > 10.0f)) f = 10.0f;
        ASSERT_TRUE(same(cutoff[i], f)) << "cutoff, set " << set << " scenario " << scenario << " frame " << i;
        ASSERT_TRUE(same(sum[2 * i], float(double(a[i]) + double(out[2 * i]))))
            << "left output, set " << set << " scenario " << scenario << " frame " << i;
        ASSERT_TRUE(same(sum[2 * i + 1], float(double(b[i]) + double(out[2 * i + 1]))))
            << "right output, set " << set << " scenario " << scenario << " frame " << i;
      }
    }
  }
}

// The unison copies frame by frame and copy by copy, one oscillator call per
// copy, oscillator and frame, as the voice defines them: the reference of the
// kernel.
void mixUnisonFrameByFrame(UnisonChunk& c) {
  auto& phases = *c.phases;
  // Every frame takes noiseCount draws per copy, and they are laid out by frame, then copy, then
  // noise rank.
  const int draws = c.noiseCount * c.count;
  for (int i = 0; i < c.frames; ++i) {
    float sumL = 0.0f;
    float sumR = 0.0f;
    for (int j = 0; j < c.count; ++j) {
      double mix = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double p = phases[size_t(k)][size_t(j)];
        float v = 0.0f;
        switch (c.wave[size_t(k)]) {
          case OscSine: v = oscSine(p); break;
          case OscSaw: v = oscSaw(p); break;
          case OscSquare: v = oscSquare(p); break;
          case OscNoise: v = oscNoise(c.noise[i * draws + j * c.noiseCount + c.noiseRank[size_t(k)]]); break;
          case OscTriangle: v = oscTriangle(p); break;
          // A silent oscillator adds nothing, not even a zero times its level.
          default: continue;
        }
        // Each oscillator is rounded to float after its level and summed in double, in oscillator
        // order.
        mix += double(float(double(v) * c.level[size_t(k)]));
      }
      // Unlike the voice, this uses the gains the caller gives for each copy, with no alternation
      // or centring here.
      const double x = double(float(mix / 3.0));
      sumL = float(x * c.gainL[j] + double(sumL));
      sumR = float(x * c.gainR[j] + double(sumR));
    }
    // Phases advance only after every copy's frame is summed, using that frame's increment and
    // each copy's detune as given.
    c.sumL[i] = sumL;
    c.sumR[i] = sumR;
    for (int j = 0; j < c.count; ++j) {
      const double d = c.detune[j];
      // The same operand order as the voice; the third oscillator adds the detune first.
      phases[0][size_t(j)] = (c.increment[0][i] + d) + phases[0][size_t(j)];
      phases[1][size_t(j)] = (c.increment[1][i] + d) + phases[1][size_t(j)];
      phases[2][size_t(j)] = (d + c.increment[2][i]) + phases[2][size_t(j)];
    }
  }
}

// Both instruction sets' kernels against the plain form, chunk after chunk
// (the phases carried on): every copy count, run lengths that are and are not
// whole vectors, every waveform at every oscillator, levels of zero, and
// phases negative, past 2^32 / 6.28 (the sine's exact path), and past 2^53
// (whole numbers as floats).
TEST(UnisonMix, KernelsMatchThePlainFormBitForBit) {
  struct Shape {
    std::array<int, 3> wave;
    double phaseFrom, phaseTo;
  };
  const Shape shapes[] = {
      {{OscSaw, OscSaw, OscSine}, 0.0, 1.0},
      {{OscSquare, OscTriangle, OscSaw}, 0.0, 1.0},
      {{OscTriangle, OscSine, OscSquare}, -2.0, 2.0},
      {{OscSine, OscSquare, OscTriangle}, 1e9, 2e9},
      {{OscNoise, OscSaw, OscNoise}, 0.0, 3.0},
      {{OscSilence, OscNoise, OscTriangle}, 2.5e3, 3e3},
      {{OscSaw, OscTriangle, OscSine}, 1e17, 2e17},
      {{OscNoise, OscNoise, OscNoise}, 0.0, 1.0},
      {{OscSquare, OscSilence, OscSaw}, -3e7, -1e7},
      {{OscTriangle, OscTriangle, OscSilence}, 0.0, 1e6},
      {{OscSine, OscSine, OscSine}, -1e9, 1e9},
      {{OscSaw, OscSquare, OscSquare}, 4503599627370494.0, 4503599627370498.0},
  };
  // Full 32-frame runs, and short runs on both sides of whole vector lengths.
  const int runs[] = {32, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31};
  std::mt19937 gen(321);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int shapeIndex = 0;
  for (const Shape& shape : shapes) {
    for (int count = 1; count <= UnisonChunk::MaxCopies; ++count) {
      alignas(64) double detune[UnisonChunk::MaxCopies] = {}, gainL[UnisonChunk::MaxCopies] = {},
                         gainR[UnisonChunk::MaxCopies] = {};
      for (int j = 0; j < count; ++j) {
        // The voice's spread at the largest detune byte: copy j gets j x 2e-4 / count.
        detune[j] = double(j) * 2e-4 / double(count);
        gainL[j] = double(float(unit(gen)));
        gainR[j] = double(float(1.0 - gainL[j]));
      }
      std::array<std::array<double, UnisonChunk::MaxCopies>, 3> plainPhases{};
      for (auto& row : plainPhases)
        for (double& p : row) p = shape.phaseFrom + unit(gen) * (shape.phaseTo - shape.phaseFrom);
      // Three copies of the same starting phases, one for each form.
      auto fastPhases = plainPhases, basePhases = plainPhases;
      UnisonChunk plain;
      plain.count = count;
      plain.detune = detune;
      plain.gainL = gainL;
      plain.gainR = gainR;
      for (int k = 0; k < 3; ++k) {
        plain.wave[size_t(k)] = shape.wave[size_t(k)];
        // Every fourth copy count has a silent second oscillator.
        plain.level[size_t(k)] = k == 1 && count % 4 == 0 ? 0.0 : double(float(0.2 + 0.8 * unit(gen)));
        if (plain.wave[size_t(k)] == OscNoise) plain.noiseRank[size_t(k)] = plain.noiseCount++;
      }
      std::vector<uint16_t> noise(size_t(UnisonChunk::MaxFrames * 3 * count));
      plain.noise = noise.data();
      // Three runs per count. The phases carry over from one run to the next, while the increments
      // and noise are drawn anew.
      for (int r = 0; r < 3; ++r) {
        // The run length index shifts with count, run and shape, so the combinations meet
        // different lengths.
        plain.frames = runs[size_t(count + r + shapeIndex) % std::size(runs)];
        for (int k = 0; k < 3; ++k)
          for (int i = 0; i < UnisonChunk::MaxFrames; ++i) plain.increment[k][i] = double(float(0.001 + unit(gen) * 0.05));
        for (uint16_t& v : noise) v = uint16_t(unit(gen) * 32767.0);
        // Copied before the phase pointers are set, so each form advances only its own array.
        UnisonChunk fast = plain, base = plain;
        plain.phases = &plainPhases;
        fast.phases = &fastPhases;
        base.phases = &basePhases;
        // The plain reference first, then the kernel at the processor's default level, then the
        // baseline kernel.
        mixUnisonFrameByFrame(plain);
        mixUnison(fast);
        {
          const ScopedSimdLevel baseline(SimdLevel::Baseline);
          mixUnison(base);
        }
        const std::string where = "shape " + std::to_string(shapeIndex) + " count " + std::to_string(count) + " run " +
                                  std::to_string(r) + " frames " + std::to_string(plain.frames);
        ASSERT_EQ(fastPhases, plainPhases) << where;
        ASSERT_EQ(basePhases, plainPhases) << where;
        for (int i = 0; i < plain.frames; ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(fast.sumL[i]), std::bit_cast<uint32_t>(plain.sumL[i]))
              << where << " frame " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(fast.sumR[i]), std::bit_cast<uint32_t>(plain.sumR[i]))
              << where << " frame " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(base.sumL[i]), std::bit_cast<uint32_t>(plain.sumL[i]))
              << where << " frame " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(base.sumR[i]), std::bit_cast<uint32_t>(plain.sumR[i]))
              << where << " frame " << i;
        }
      }
    }
    ++shapeIndex;
  }
}

}  // namespace
}  // namespace sp
