/*
 * Turns a 29-byte parameter row and note bytes into stereo sound for one voice. refresh scales the
 * row into fields and noteOn turns a note into per-oscillator phase increments, either jumping and
 * retriggering the envelopes or gliding towards them. render works through a block in runs:
 * prepareBlock fixes the per-copy gains, detune and noise ranks, renderToFilterInputs steps the
 * modulators and mixes the unison copies into filter inputs with coefficient set-ups, and
 * filterFrameByFrame applies them. putFiltersInChain and takeFiltersFromChain let another owner
 * step several voices' filters together, and renderPlain takes every step frame by frame.
 */
#include "machines/generators/poly_voice.h"

#include <algorithm>

#include "dsp/lanes/biquad_chains.h"
#include "dsp/lanes/biquad_setup_run.h"
#include "dsp/lanes/unison_mix.h"
#include "dsp/lanes/voice_lanes.h"
#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

// Samples per step of an envelope's attack, decay and release bytes (10 ms)
// and of its sustain time byte (100 ms).
constexpr int EnvelopeTimeStep = SampleRate / 100;
constexpr int SustainTimeStep = SampleRate / 10;
// A transpose byte of 128 leaves the note as it is.
constexpr int NoTranspose = 128;
// The highest semitone of the note table (octave 15, B).
constexpr int MaxSemitone = 191;

// Maps 0..255 onto 0..1, e.g. 128 gives 0.50196.
float unitByte(uint8_t b) { return float(double(b) / 255.0); }

// Frequency offset bytes: -22050..22050 Hz (128 gives +86.47, no exact 0).
float offsetHz(uint8_t b) { return float(double(b) / 255.0 * double(SampleRate) - double(NyquistHz)); }

// Times become sample counts: attack byte 10 is 10 x EnvelopeTimeStep samples, sustain time byte 3
// is 3 x SustainTimeStep.
void setEnvelope(Adsr& env, uint8_t attack, uint8_t decay, uint8_t sustain, uint8_t sustainTime, uint8_t release) {
  env.attackTime = int(attack) * EnvelopeTimeStep;
  env.decayTime = int(decay) * EnvelopeTimeStep;
  env.sustainLevel = unitByte(sustain);
  env.sustainTime = int(sustainTime) * SustainTimeStep;
  env.releaseTime = int(release) * EnvelopeTimeStep;
}

// Phase increment in cycles per sample of a frequency: the oscillators sound
// at half of it.
float incrementFor(float frequency) { return float(double(frequency) * 0.5 / double(SampleRate)); }

// Adds oscillator values times `level` to the copies' mix, for one waveform.
template <typename Wave>
void addCopies(double* mix, const double* phases, int count, double level, Wave wave) {
  // Each oscillator value times level is rounded to float before it joins the copy's double sum.
  for (int j = 0; j < count; ++j) mix[j] += double(float(double(wave(phases[j])) * level));
}

}  // namespace

// The draws run copy by copy with oscillators 1 to 3 inside, so copy 0 takes draws 0..2 and copy 1
// takes 3..5, 96 in all.
PolyVoice::PolyVoice(Random& random) : random_(random) {
  for (int j = 0; j < MaxUnison; ++j)
    for (int k = 0; k < 3; ++k) phases_[size_t(k)][size_t(j)] = double(random.unit());
  lfo_.reset();
}

// Values that size loops, index tables or pick kernels are held to their ranges; the rest are
// exchanged as they stand.
void PolyVoice::exchangeState(StateArchive& archive) {
  archive.fields(ampEnv_, filterEnv_, lfo_, unisonPan_);
  // The counts and selectors that size loops and pick kernels.
  archive.bounded(unisonCount_, 1, MaxUnison);
  for (int& wave : wave_) archive.bounded(wave, 0, OscillatorWaveCount - 1);
  archive.bounded(filterType_, 0, int(Biquad::AllPass));
  // The range matches refresh, where a byte minus 128 gives -128..127.
  for (int& transpose : transpose_) archive.bounded(transpose, -NoTranspose, 255 - NoTranspose);
  archive.fields(phases_, oscLevel_, cutoff_, filterEnvAmount_, q_, unisonDetune_, increment_, glideStep_, lfoAmount_,
                 silent_);
  archive.bounded(glideTime_, 0, 255);
  // The longest glide is glide time 255 times GlideSamplesPerUnit samples.
  archive.bounded(glideRemaining_, 0, 255 * GlideSamplesPerUnit);
  archive.fields(filterLeft_, filterRight_, setupValid_, setupType_, setupCutoff_, setupQ_);
}

void PolyVoice::refresh(std::span<const uint8_t, ParamBytes> p) {
  unisonCount_ = std::clamp(int(p[UnisonCount]), 1, MaxUnison);
  for (int k = 0; k < 3; ++k) {
    const uint8_t wave = p[size_t(Osc1Wave + OscParamStride * k)];
    // A waveform byte at or above OscillatorWaveCount plays as OscSilence.
    wave_[size_t(k)] = wave < OscillatorWaveCount ? int(wave) : int(OscSilence);
    oscLevel_[size_t(k)] = unitByte(p[size_t(Osc1Level + OscParamStride * k)]);
    transpose_[size_t(k)] = int(p[size_t(Osc1Transpose + OscParamStride * k)]) - NoTranspose;
  }
  // Detune grows linearly up to 0.0002 cycles per sample at byte 255, and prepareBlock spreads it
  // over the copies.
  unisonDetune_ = double(p[UnisonDetune]) / 255.0 * double(0.0002f);
  filterType_ = p[FilterType] <= Biquad::AllPass ? p[FilterType] : 0;
  const float x = unitByte(p[FilterCutoff]);
  // The cutoff follows the square of the byte's unit value: byte 128 gives x 0.502, square 0.252,
  // so the cutoff is about a quarter of NyquistHz.
  const float square = float(double(x) * double(x));
  cutoff_ = float(double(square) * double(NyquistHz));
  // Resonance 0 would make the filter's bandwidth term infinite: it plays as 1.
  q_ = float(double(std::max(p[FilterResonance], uint8_t(1))) / 255.0 * 10.0);
  setEnvelope(ampEnv_, p[AmpAttack], p[AmpDecay], p[AmpSustain], p[AmpSustainTime], p[AmpRelease]);
  setEnvelope(filterEnv_, p[FilterAttack], p[FilterDecay], p[FilterSustain], p[FilterSustainTime], p[FilterRelease]);
  filterEnvAmount_ = offsetHz(p[FilterEnvAmount]);
  lfo_.setRate(p[LfoRate]);
  lfoAmount_ = offsetHz(p[LfoAmount]);
  // The glide time stays a raw byte; noteOn multiplies it by GlideSamplesPerUnit.
  glideTime_ = p[GlideTime];
  unisonPan_ = unitByte(p[UnisonPan]);
}

void PolyVoice::noteOn(uint8_t note, const NoteTable& noteTable) {
  if (note == NoteOff) {
    ampEnv_.release();
    filterEnv_.release();
    return;
  }
  // A new note starts the filters from empty history, and clearing the set-up cache forces fresh
  // coefficients in the next run. A note off leaves both untouched.
  filterLeft_.clear();
  filterRight_.clear();
  setupValid_ = false;
  // Octave times 12 plus semitone: note 0x45 gives 4 x 12 + 5 = 53.
  const int s = (note >> 4) * 12 + (note & 15);
  std::array<float, 3> target{};
  for (int k = 0; k < 3; ++k) {
    // Semitones beyond the table are held at its ends.
    const int u = std::clamp(s + transpose_[size_t(k)], 0, MaxSemitone);
    // The clamped semitone is rebuilt into a note byte: 53 plus a transpose of +3 gives 56, so
    // index (4 << 4) | 8 = 0x48.
    const float f = noteTable[size_t(((u / 12) << 4) | (u % 12))];
    target[size_t(k)] = incrementFor(f);
  }
  silent_ = false;
  // A jump happens when gliding is off or the amplitude envelope has ended; otherwise the running
  // note glides.
  if (glideTime_ == 0 || ampEnv_.finished()) {
    increment_ = target;
    glideStep_ = {};
    glideRemaining_ = 0;
    ampEnv_.trigger();
    filterEnv_.trigger();
  } else {
    // The increments glide linearly: glide time 2 gives 1020 samples, each adding (target -
    // current) / 1020. The envelopes rewind to sustain instead of retriggering.
    glideRemaining_ = glideTime_ * GlideSamplesPerUnit;
    const double length = double(float(glideTime_ * GlideSamplesPerUnit));
    for (int k = 0; k < 3; ++k) glideStep_[size_t(k)] = (double(target[size_t(k)]) - double(increment_[size_t(k)])) / length;
    ampEnv_.rewindSustain();
    filterEnv_.rewindSustain();
  }
}

// Must match the draws taken in renderToFilterInputs, noise count times copies per frame: 2 noise
// oscillators, 8 copies and 64 frames give 1024.
uint64_t PolyVoice::randomDraws(int frames) const {
  if (!rendersNext()) return 0;
  uint64_t noiseCount = 0;
  for (int k = 0; k < 3; ++k)
    if (wave_[size_t(k)] == OscNoise) ++noiseCount;
  return uint64_t(frames) * noiseCount * uint64_t(unisonCount_);
}

// A block of 100 frames renders in runs of 32, 32, 32 and 4. Each run adds at offset 2 x start in
// the interleaved buffer.
bool PolyVoice::render(float* buffer, int frames) {
  if (!prepareBlock(frames)) return false;
  Run run;
  for (int start = 0; start < frames; start += RunFrames) {
    const int n = std::min(RunFrames, frames - start);
    renderToFilterInputs(n, random_, run);
    if (filtered()) filterFrameByFrame(run);
    addVoiceOutputRun(buffer + 2 * start, run.left, run.right, n);
  }
  return true;
}

bool PolyVoice::prepareBlock(int frames) {
  if (silent_) {
    // The LFO keeps moving with time even while the voice renders nothing.
    lfo_.skip(frames);
    return false;
  }
  if (ampEnv_.finished()) {
    lfo_.skip(frames);
    silent_ = true;
    return false;
  }
  const int count = unisonCount_;
  // Per copy: the stereo gains (left and right flip from copy to copy; the
  // last copy of an odd count is centred) and the detune offset. Copies
  // beyond the count get zeros: the kernel may compute them, never uses them.
  gainL_.fill(0.0);
  gainR_.fill(0.0);
  detune_.fill(0.0);
  // Pan 0 gives copy 0 gains (0, 1), copy 1 (1, 0), and so on; with count 3 copy 2 is centred at
  // (0.5, 0.5). Pan 1 centres every copy.
  float gl = float(double(unisonPan_) * 0.5);
  float gr = float(1.0 - double(gl));
  for (int j = 0; j < count; ++j) {
    if ((count & 1) != 0 && j == count - 1) gl = gr = 0.5f;
    gainL_[size_t(j)] = double(gl);
    gainR_[size_t(j)] = double(gr);
    // Copy j is offset by j/count of the detune: count 4 gives 0, D/4, D/2 and 3D/4.
    detune_[size_t(j)] = double(j) * unisonDetune_ / double(count);
    gl = float(1.0 - double(gl));
    gr = float(1.0 - double(gr));
  }
  // Noise oscillators take their numbers copy by copy, oscillator 1 to 3:
  // number (j x noiseCount + rank) of the frame's draws goes to copy j of the
  // noise oscillator of that rank.
  noiseCount_ = 0;
  // Sine, noise, noise gives ranks 0, 0, 1 and noiseCount 2; ranks of other waveforms are never
  // read.
  for (int k = 0; k < 3; ++k) noiseRank_[size_t(k)] = wave_[size_t(k)] == OscNoise ? noiseCount_++ : 0;
  return true;
}

void PolyVoice::renderToFilterInputs(int frames, Random& random, Run& run) {
  static_assert(RunFrames == UnisonChunk::MaxFrames);
  const int n = frames;
  const int count = unisonCount_;
  UnisonChunk chunk;
  chunk.frames = n;
  chunk.count = count;
  chunk.detune = detune_.data();
  chunk.gainL = gainL_.data();
  chunk.gainR = gainR_.data();
  chunk.phases = &phases_;
  for (int k = 0; k < 3; ++k) {
    chunk.wave[size_t(k)] = wave_[size_t(k)];
    chunk.level[size_t(k)] = double(oscLevel_[size_t(k)]);
    chunk.noiseRank[size_t(k)] = noiseRank_[size_t(k)];
  }
  chunk.noiseCount = noiseCount_;
  const int draws = noiseCount_ * count;
  uint16_t noise[UnisonChunk::MaxFrames * 3 * MaxUnison];
  chunk.noise = noise;

  // The frame-by-frame state: LFO, envelopes, the random draws, glides.
  alignas(64) float lfoValue[RunFrames];
  alignas(64) float ampValue[RunFrames];
  alignas(64) float filterValue[RunFrames];
  lfo_.nextRun(lfoValue, n);
  ampEnv_.nextRun(ampValue, n);
  filterEnv_.nextRun(filterValue, n);
  for (int i = 0; i < n; ++i) {
    // Frame i's draws sit at noise[i x draws + d], each cut to 16 bits.
    for (int d = 0; d < draws; ++d) noise[i * draws + d] = uint16_t(random.next());
    // Each frame records the increment in effect before the glide step, the same order renderPlain
    // keeps when it steps after the output.
    for (int k = 0; k < 3; ++k) chunk.increment[k][i] = double(increment_[size_t(k)]);
    if (glideRemaining_ > 0) {
      --glideRemaining_;
      for (int k = 0; k < 3; ++k) increment_[size_t(k)] = float(double(increment_[size_t(k)]) + glideStep_[size_t(k)]);
    }
  }
  mixUnison(chunk);

  // The unison sums divided by the count, times the amplitude envelope.
  run.frames = n;
  run.setups = 0;
  voiceInputRun(chunk.sumL, chunk.sumR, ampValue, double(float(count)), n, run.left, run.right);
  // A bypassed voice leaves the run with no set-ups and the set-up cache untouched.
  if (filterType_ == 0) return;
  alignas(64) float fc[RunFrames];
  voiceCutoffRun(filterValue, lfoValue, filterEnvAmount_, cutoff_, lfoAmount_, n, fc);
  // Both channels use the same coefficients: one set-up per frame, none when
  // type, cutoff and resonance are those of the last one. The set-ups of the
  // run are computed together, frames in lanes.
  alignas(64) float setupCutoff[RunFrames];
  int setups = 0;
  // The cache holds only if Q and type have not changed since the last set-up. Then a run whose
  // cutoff never moves needs no set-up and keeps the filters' coefficients.
  bool valid = setupValid_ && q_ == setupQ_ && filterType_ == setupType_;
  float last = setupCutoff_;
  for (int i = 0; i < n; ++i) {
    run.setupAt[i] = !valid || fc[i] != last;
    if (run.setupAt[i]) {
      setupCutoff[setups++] = fc[i];
      last = fc[i];
      valid = true;
    }
  }
  if (setups > 0) biquadSetupRun(filterType_, q_, setupCutoff, setups, run.coefficients);
  run.setups = setups;
  // The cache now describes the last set-up, for comparison at the next run's first frame.
  setupValid_ = true;
  setupCutoff_ = last;
  setupQ_ = q_;
  setupType_ = filterType_;
}

void PolyVoice::filterFrameByFrame(Run& run) {
  const BiquadCoefficientRun& c = run.coefficients;
  for (int i = 0, k = 0; i < run.frames; ++i) {
    // Set-ups are taken in order, each just before the frame it belongs to.
    if (run.setupAt[i]) takeSetup(c, k++);
    run.left[i] = filterLeft_.process(run.left[i]);
    run.right[i] = filterRight_.process(run.right[i]);
  }
}

void PolyVoice::putFiltersInChain(const Run& run, BiquadChains& chains, int chain) const {
  const BiquadCoefficientRun& c = run.coefficients;
  const size_t ch = size_t(chain);
  // Frames without a set-up carry the previous coefficients, starting from the filter's current
  // ones. The filters themselves are left as they are until takeFiltersFromChain.
  float b0 = filterLeft_.b0, b1 = filterLeft_.b1, b2 = filterLeft_.b2, a1 = filterLeft_.a1, a2 = filterLeft_.a2;
  for (int i = 0, k = 0; i < run.frames; ++i) {
    if (run.setupAt[i]) {
      b0 = c.b0[k];
      b1 = c.b1[k];
      b2 = c.b2[k];
      a1 = c.a1[k];
      a2 = c.a2[k];
      ++k;
    }
    chains.b0[i][ch] = b0;
    chains.b1[i][ch] = b1;
    chains.b2[i][ch] = b2;
    chains.a1[i][ch] = a1;
    chains.a2[i][ch] = a2;
    chains.left[i][ch] = run.left[i];
    chains.right[i][ch] = run.right[i];
  }
  const Biquad* filters[2] = {&filterLeft_, &filterRight_};
  for (size_t side = 0; side < 2; ++side) {
    chains.x1[side][ch] = filters[side]->x1;
    chains.x2[side][ch] = filters[side]->x2;
    chains.y1[side][ch] = filters[side]->y1;
    chains.y2[side][ch] = filters[side]->y2;
  }
}

void PolyVoice::takeFiltersFromChain(Run& run, const BiquadChains& chains, int chain) {
  const size_t ch = size_t(chain);
  for (int i = 0; i < run.frames; ++i) {
    run.left[i] = chains.left[i][ch];
    run.right[i] = chains.right[i][ch];
  }
  Biquad* filters[2] = {&filterLeft_, &filterRight_};
  for (size_t side = 0; side < 2; ++side) {
    filters[side]->x1 = chains.x1[side][ch];
    filters[side]->x2 = chains.x2[side][ch];
    filters[side]->y1 = chains.y1[side][ch];
    filters[side]->y2 = chains.y2[side][ch];
  }
  // After the run only the last set-up holds, since every later frame used it.
  if (run.setups > 0) takeSetup(run.coefficients, run.setups - 1);
}

void PolyVoice::takeSetup(const BiquadCoefficientRun& c, int k) {
  filterLeft_.b0 = c.b0[k];
  filterLeft_.b1 = c.b1[k];
  filterLeft_.b2 = c.b2[k];
  filterLeft_.a1 = c.a1[k];
  filterLeft_.a2 = c.a2[k];
  filterRight_.copyCoefficients(filterLeft_);
}

bool PolyVoice::renderPlain(float* buffer, int frames) {
  // renderPlain sets the filters up every frame without recording the inputs, so a later render
  // must not trust the cache.
  setupValid_ = false;
  if (!prepareBlock(frames)) return false;
  const int count = unisonCount_;
  const double* gainL = gainL_.data();
  const double* gainR = gainR_.data();
  const double* detune = detune_.data();
  const std::array<int, 3>& noiseRank = noiseRank_;
  const int noiseCount = noiseCount_;
  const int draws = noiseCount * count;

  const double countF = double(float(count));
  const bool filtered = filterType_ != 0;
  alignas(64) double mix[MaxUnison];
  int noise[3 * MaxUnison];

  for (int i = 0; i < frames; ++i) {
    const double m = double(lfo_.next());
    const double a = double(ampEnv_.next());
    const double e = double(filterEnv_.next());

    // The frame's draws come before any mixing, so they are taken whatever the levels.
    for (int n = 0; n < draws; ++n) noise[n] = random_.next();
    std::fill_n(mix, count, 0.0);
    // Mix of the three oscillators per copy, ((v2 + v1) + v3) in double. An
    // oscillator at level 0 adds an exact zero and is skipped (noise still draws).
    for (int k = 0; k < 3; ++k) {
      const double level = double(oscLevel_[size_t(k)]);
      const double* p = phases_[size_t(k)].data();
      const int wave = wave_[size_t(k)];
      if (wave == OscNoise) {
        // Copy j reads draw j x noiseCount + rank: with rank 1 and noiseCount 2, copies 0 and 1
        // read draws 1 and 3.
        const int* draw = noise + noiseRank[size_t(k)];
        for (int j = 0; j < count; ++j) mix[j] += double(float(double(oscNoise(draw[j * noiseCount])) * level));
        continue;
      }
      // Reached only by non-noise waveforms; noise at level 0 still mixes its zero products.
      if (level == 0.0) continue;
      switch (wave) {
        case OscSine: addCopies(mix, p, count, level, oscSine); break;
        case OscSaw: addCopies(mix, p, count, level, oscSaw); break;
        case OscSquare: addCopies(mix, p, count, level, oscSquare); break;
        case OscTriangle: addCopies(mix, p, count, level, oscTriangle); break;
        default: break;
      }
    }

    double sumL = 0.0;
    double sumR = 0.0;
    for (int j = 0; j < count; ++j) addUnisonCopy<ScalarLanes>(mix[j], gainL[j], gainR[j], sumL, sumR);

    const double inc0 = double(increment_[0]), inc1 = double(increment_[1]), inc2 = double(increment_[2]);
    double* p0 = phases_[0].data();
    double* p1 = phases_[1].data();
    double* p2 = phases_[2].data();
    // Phases advance after this frame's values were taken, so the frame sounds the old phases.
    for (int j = 0; j < count; ++j) {
      p0[j] = (inc0 + detune[j]) + p0[j];
      p1[j] = (inc1 + detune[j]) + p1[j];
      p2[j] = (detune[j] + inc2) + p2[j];
    }

    const float fc = float(voiceCutoff<ScalarLanes>(e, m, double(filterEnvAmount_), double(cutoff_), double(lfoAmount_)));
    const float inL = float(voiceInput<ScalarLanes>(sumL, countF, a));
    const float inR = float(voiceInput<ScalarLanes>(sumR, countF, a));
    float left = inL;
    float right = inR;
    if (filtered) {
      // Both channels use the same coefficients: one set-up per frame.
      filterLeft_.setup(filterType_, fc, q_);
      filterRight_.copyCoefficients(filterLeft_);
      left = filterLeft_.process(inL);
      right = filterRight_.process(inR);
    }
    buffer[2 * i] = float(voiceOutput<ScalarLanes>(double(left), double(buffer[2 * i])));
    buffer[2 * i + 1] = float(voiceOutput<ScalarLanes>(double(right), double(buffer[2 * i + 1])));

    // Gliding steps after the output, so frame i uses the increment reached before it.
    if (glideRemaining_ > 0) {
      --glideRemaining_;
      for (int k = 0; k < 3; ++k) increment_[size_t(k)] = float(double(increment_[size_t(k)]) + glideStep_[size_t(k)]);
    }
  }
  return true;
}

}  // namespace sp
