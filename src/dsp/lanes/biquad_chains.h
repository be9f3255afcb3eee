#pragma once

namespace sp {

// Several independent stereo filter pairs (a left and a right biquad on the
// same coefficients, as a poly voice runs them) stepped through a run of
// frames together: each chain's frames stay one after the other in their
// order, the chains sit side by side in vector lanes, so each chain's outputs
// and history are those of Biquad::process frame by frame. A chain's serial
// steps wait on their own results; stepping several at once hides that wait.
struct BiquadChains {
  static constexpr int Chains = 4;
  static constexpr int MaxFrames = 32;
  // Coefficients of chain c at frame i: b0[i][c], ... (as Biquad holds them).
  alignas(64) float b0[MaxFrames][Chains];
  alignas(64) float b1[MaxFrames][Chains];
  alignas(64) float b2[MaxFrames][Chains];
  alignas(64) float a1[MaxFrames][Chains];
  alignas(64) float a2[MaxFrames][Chains];
  // Inputs of chain c at frame i: left[i][c] and right[i][c]; the outputs
  // replace them.
  alignas(64) float left[MaxFrames][Chains];
  alignas(64) float right[MaxFrames][Chains];
  // History of chain c's left ([0][c]) and right ([1][c]) filter: last and
  // second-last input and output.
  alignas(64) float x1[2][Chains];
  alignas(64) float x2[2][Chains];
  alignas(64) float y1[2][Chains];
  alignas(64) float y2[2][Chains];
};

// Steps frames 0..n-1 (n <= MaxFrames) of every chain (biquadStep, chains in
// lanes); the history moves on.
void stepBiquadChains(BiquadChains& chains, int n);

}  // namespace sp
