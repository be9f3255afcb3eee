#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "dsp/adsr.h"
#include "dsp/biquad.h"
#include "dsp/lanes/biquad_setup_run.h"
#include "dsp/lfo.h"
#include "dsp/state_archive.h"
#include "machines/generators/note_table.h"

namespace sp {

class Random;
struct BiquadChains;

// One voice of the polyphonic synthesizer: three oscillators, each a stack of
// up to 32 detuned unison copies placed alternately right and left, scaled by
// an amplitude envelope and filtered per channel by a biquad whose cutoff an
// envelope and an LFO sweep.
//
// The 29-byte parameter block it is refreshed from, as Param names it: the
// unison count (1..32), per oscillator the waveform (0 silence, 1 sine, 2 saw,
// 3 square, 4 noise, 5 triangle), level and transpose (128 = none), the
// unison detune, the filter type (0 bypass, 1..6 biquad types), cutoff and
// resonance, the amplitude and the filter envelope (attack, decay, sustain
// level, sustain time, release), the filter envelope amount, LFO rate and
// amount, glide time and unison pan.
class PolyVoice {
 public:
  enum Param {
    UnisonCount,
    Osc1Wave,
    Osc1Level,
    Osc1Transpose,
    Osc2Wave,
    Osc2Level,
    Osc2Transpose,
    Osc3Wave,
    Osc3Level,
    Osc3Transpose,
    UnisonDetune,
    FilterType,
    FilterCutoff,
    FilterResonance,
    AmpAttack,
    AmpDecay,
    AmpSustain,
    AmpSustainTime,
    AmpRelease,
    FilterAttack,
    FilterDecay,
    FilterSustain,
    FilterSustainTime,
    FilterRelease,
    FilterEnvAmount,
    LfoRate,
    LfoAmount,
    GlideTime,
    UnisonPan,
    ParamCount
  };
  // Oscillator k's waveform, level and transpose are Osc1Wave + 3k, ...
  static constexpr int OscParamStride = Osc2Wave - Osc1Wave;
  static constexpr int ParamBytes = ParamCount;
  static constexpr int MaxUnison = 32;
  static constexpr int GlideSamplesPerUnit = 510;
  // Frames per run: render works through a block in runs of this many.
  static constexpr int RunFrames = 32;

  // One run of frames taken up to the filters: their inputs (the outputs
  // replace them) and the frames at which they take new coefficients
  // (VoiceGroup's working memory).
  struct Run {
    int frames = 0;
    alignas(64) float left[RunFrames];
    alignas(64) float right[RunFrames];
    bool setupAt[RunFrames];  // frame i takes the next set-up of `coefficients`
    int setups = 0;
    BiquadCoefficientRun coefficients;
  };

  // Draws the 96 start phases from `random` (copy by copy, oscillators 1 to 3),
  // which must outlive the voice: the noise waveform draws from it while rendering.
  explicit PolyVoice(Random& random);

  // Copies the parameter block into the voice, scaled. Out-of-range bytes are
  // settled here: unison count 0 plays as 1 and above 32 as 32, a waveform
  // above 5 as silence, a filter type above 6 as the bypass, resonance 0 as 1.
  void refresh(std::span<const uint8_t, ParamBytes> params);

  // Note byte (octave << 4 | semitone 1..12): starts the note, or glides to it
  // when gliding is on and the amplitude envelope has not finished. 255
  // releases both envelopes.
  void noteOn(uint8_t note, const NoteTable& noteTable);

  // Adds `frames` stereo frames to the interleaved `buffer`, drawing the
  // noise waveform's numbers from the voice's source. Returns false,
  // rendering nothing, while the voice is silent; a voice turns silent in the
  // first call after its amplitude envelope finished. Runs of frames at a
  // time: the unison copies in vector lanes (unison_mix.h), the filter set up
  // only when its cutoff moved, then stepped frame by frame. Several voices
  // render together through renderVoices (voice_group.h), which takes the
  // same steps with their filters side by side.
  bool render(float* buffer, int frames);
  // True when the next render call renders (the voice is not silent and its
  // amplitude envelope has not finished).
  bool rendersNext() const { return !silent_ && !ampEnv_.finished(); }
  // How many random numbers the next render(`frames`) call draws: for each
  // frame one per unison copy of each noise oscillator, when it renders.
  uint64_t randomDraws(int frames) const;

  // The same as render, frame by frame, every step in the order of its
  // definition: the reference render is checked against.
  bool renderPlain(float* buffer, int frames);

  bool silent() const { return silent_; }
  // Unison copies per oscillator, 1..32.
  int unisonCount() const { return unisonCount_; }
  // Phase increment of oscillator k (0..2) in cycles per sample.
  float increment(int k) const { return increment_[size_t(k)]; }
  int glideRemaining() const { return glideRemaining_; }
  const Adsr& ampEnv() const { return ampEnv_; }
  const Lfo& lfo() const { return lfo_; }
  // Phase of unison copy j (0..31) of oscillator k (0..2), in cycles.
  double phase(int k, int j) const { return phases_[size_t(k)][size_t(j)]; }

  // Everything but the source it draws from and what beginBlock sets up
  // afresh for every block.
  void exchangeState(StateArchive& archive);

 private:
  Random& random_;
  Adsr ampEnv_;
  Adsr filterEnv_;
  Lfo lfo_;
  float unisonPan_ = 0.0f;
  int unisonCount_ = 1;
  std::array<int, 3> wave_{};
  int filterType_ = 0;
  std::array<int, 3> transpose_{};
  alignas(64) std::array<std::array<double, MaxUnison>, 3> phases_{};
  std::array<float, 3> oscLevel_{};
  float cutoff_ = 0.0f;
  float filterEnvAmount_ = 0.0f;
  float q_ = 0.0f;
  double unisonDetune_ = 0.0;
  std::array<float, 3> increment_{};
  std::array<double, 3> glideStep_{};
  float lfoAmount_ = 0.0f;
  bool silent_ = true;
  int glideTime_ = 0;
  int glideRemaining_ = 0;
  Biquad filterLeft_;
  Biquad filterRight_;
  // The inputs of the filters' last set-up, while their coefficients are its.
  bool setupValid_ = false;
  int setupType_ = 0;
  float setupCutoff_ = 0.0f;
  float setupQ_ = 0.0f;
  // The block's per-copy stereo gains and detune offsets (zeros beyond the
  // count) and its noise oscillators, from beginBlock.
  alignas(64) std::array<double, MaxUnison> gainL_{};
  alignas(64) std::array<double, MaxUnison> gainR_{};
  alignas(64) std::array<double, MaxUnison> detune_{};
  std::array<int, 3> noiseRank_{};
  int noiseCount_ = 0;

  // Gives both filters set-up k of the run's coefficients.
  void takeSetup(const BiquadCoefficientRun& c, int k);

  // --- The steps of a block's render (render, and VoiceGroup for several
  // voices at once).
  friend struct VoiceGroup;
  // At a block's start: the per-copy stereo gains and detune offsets and the
  // noise oscillators' ranks. Returns false, with render's bookkeeping (the
  // LFO moves on, a finished voice turns silent), for a voice that does not
  // render.
  bool prepareBlock(int frames);
  // One run of frames (1..RunFrames) up to the filters: LFO, envelopes,
  // glide, noise draws (from `random`), unison sums, the filter inputs in
  // `run`; the set-ups of a filtered voice.
  void renderToFilterInputs(int frames, Random& random, Run& run);
  // True when the voice's filters run (the filter type is not the bypass).
  bool filtered() const { return filterType_ != 0; }
  // The filters over the run, frame by frame: the outputs replace the inputs.
  void filterFrameByFrame(Run& run);
  // Puts the run's filter inputs, each frame's coefficients and the filters'
  // history into chain `chain` of `chains`, to be stepped with other voices'.
  void putFiltersInChain(const Run& run, BiquadChains& chains, int chain) const;
  // Takes the outputs and the filters' history back from chain `chain`.
  void takeFiltersFromChain(Run& run, const BiquadChains& chains, int chain);
};

}  // namespace sp
