#pragma once

namespace sp {

// Biquad coefficients for a run of frames whose cutoff changes from frame to
// frame: slot i holds what Biquad::setup(type, cutoff[i], q) stores.
struct BiquadCoefficientRun {
  static constexpr int MaxFrames = 64;
  alignas(64) float b0[MaxFrames];
  alignas(64) float b1[MaxFrames];
  alignas(64) float b2[MaxFrames];
  alignas(64) float a1[MaxFrames];
  alignas(64) float a2[MaxFrames];
};

// Fills slots 0..n-1 (n <= MaxFrames) of `out` for `type` (any int, as
// Biquad::setup takes it), cutoffs in Hz (0..22050) and `q` > 0: the frames
// in vector lanes, each lane doing Biquad::setup's operations in their order
// (biquadCoefficients, the same bits).
void biquadSetupRun(int type, float q, const float* cutoff, int n, BiquadCoefficientRun& out);

}  // namespace sp
