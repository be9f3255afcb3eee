#pragma once
#include "dsp/lanes/lanes.h"

namespace sp {

// The range a poly voice's swept cutoff is held in, Hz.
inline constexpr float MinVoiceCutoffHz = 10.0f;
inline constexpr float MaxVoiceCutoffHz = 22000.0f;

// The per-frame arithmetic of a poly voice around its filters: each step for
// one lane type (a frame per lane), and the runs over a run's frames in lanes.

// A filter input from a unison sum (a float's value), the copy count `count`
// (1..32, as a double) and the amplitude envelope `amp`: float(double(float(sum
// / count)) x amp).
template <typename L>
SONGPLAYER_LANE typename L::Doubles voiceInput(typename L::Doubles sum, double count, typename L::Doubles amp) {
  return L::roundToFloat(L::roundToFloat(sum / count) * amp);
}

// The swept cutoff in Hz from the filter envelope's and the LFO's values:
// float((envAmount x env + base) + lfoAmount x lfo), held within
// MinVoiceCutoffHz..MaxVoiceCutoffHz (a not-a-number as the maximum).
template <typename L>
SONGPLAYER_LANE typename L::Doubles voiceCutoff(typename L::Doubles env, typename L::Doubles lfo, double envAmount,
                                                double base, double lfoAmount) {
  typename L::Doubles f = L::roundToFloat((envAmount * env + base) + lfoAmount * lfo);
  f = L::select(f < double(MaxVoiceCutoffHz), f, L::splat(double(MaxVoiceCutoffHz)));
  return L::select(f > double(MinVoiceCutoffHz), f, L::splat(double(MinVoiceCutoffHz)));
}

// A voice's output sample added to the sample `into` of a buffer: sample +
// into, to be rounded to float.
template <typename L>
SONGPLAYER_LANE typename L::Doubles voiceOutput(typename L::Doubles sample, typename L::Doubles into) {
  return sample + into;
}

// The filter inputs of frames 0..n-1 (voiceInput): inL[i] from sumL[i] and
// amp[i], inR[i] from sumR[i].
void voiceInputRun(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL, float* inR);

// The swept cutoffs of frames 0..n-1 in Hz (voiceCutoff).
void voiceCutoffRun(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n, float* cutoff);

// Adds frames 0..n-1 of `left` and `right` to the interleaved stereo `out`
// (voiceOutput).
void addVoiceOutputRun(float* out, const float* left, const float* right, int n);

}  // namespace sp
