#pragma once

namespace sp {

// The range a poly voice's swept cutoff is held in, Hz.
inline constexpr float MinVoiceCutoffHz = 10.0f;
inline constexpr float MaxVoiceCutoffHz = 22000.0f;

// The per-frame arithmetic of a poly voice's run of frames around its
// filters, frames in vector lanes: each lane does its frame's operations in
// their order, so the bits are those of the frame-by-frame form. Each runs on
// the widest vector unit the processor has; the ...Baseline forms on the
// baseline instruction set, whatever the processor has.

// The filter inputs of frames 0..n-1: the unison sums divided by the copy
// count `count` (1..32, as a double), rounded, times the amplitude envelope
// `amp`, rounded: inL[i] = float(double(float(double(sumL[i]) / count)) *
// double(amp[i])), inR likewise from sumR.
void voiceInputLanes(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL, float* inR);
void voiceInputLanesBaseline(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL,
                             float* inR);

// The swept cutoffs of frames 0..n-1 in Hz: float((double(envAmount) x
// double(env[i]) + double(base)) + double(lfoAmount) x double(lfo[i])), held
// within MinVoiceCutoffHz..MaxVoiceCutoffHz (a not-a-number as the maximum).
void voiceCutoffLanes(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n,
                      float* cutoff);
void voiceCutoffLanesBaseline(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n,
                              float* cutoff);

// Adds frames 0..n-1 of `left` and `right` times `amp` to the interleaved
// stereo `out`: out[2i] = float(double(left[i]) x amp + double(out[2i])),
// out[2i + 1] likewise from right.
void addVoiceOutputLanes(float* out, const float* left, const float* right, int n, double amp);
void addVoiceOutputLanesBaseline(float* out, const float* left, const float* right, int n, double amp);

}  // namespace sp
