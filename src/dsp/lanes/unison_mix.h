#pragma once
#include <array>
#include <cstdint>

#include "dsp/lanes/lanes.h"

namespace sp {

// The unison copies of one poly voice over a short run of frames, laid out
// frame by frame so that every per-copy step runs over many frames at once
// (SIMD lanes hold frames; each lane does the float operations of its frame
// in the order the voice defines them).
struct UnisonChunk {
  static constexpr int MaxFrames = 32;
  static constexpr int MaxCopies = 32;

  // Inputs.
  int frames = 0;                  // 1..MaxFrames
  int count = 1;                   // unison copies, 1..MaxCopies
  std::array<int, 3> wave{};       // OscillatorWave per oscillator
  std::array<double, 3> level{};   // 0..1 per oscillator, a float's value
  std::array<int, 3> noiseRank{};  // rank among the noise oscillators
  int noiseCount = 0;              // noise oscillators (0..3)
  // Per copy, MaxCopies entries each (zeros beyond the count).
  const double* detune = nullptr;  // cycles per sample
  const double* gainL = nullptr;
  const double* gainR = nullptr;
  // Phase increment of oscillator k at frame i: increment[k][i].
  alignas(64) double increment[3][MaxFrames];
  // Noise draws of frame i: noise[i x (noiseCount x count) + j x noiseCount + rank].
  const uint16_t* noise = nullptr;

  // In and out: phases_[k][j] of the voice, advanced by `frames` frames.
  std::array<std::array<double, MaxCopies>, 3>* phases = nullptr;

  // Outputs: the left and right unison sums of each frame, not yet divided by the count.
  alignas(64) float sumL[MaxFrames];
  alignas(64) float sumR[MaxFrames];
};

// One unison copy's part of a frame's sums: x = float(mix / 3) from the
// copy's oscillators' sum `mix`, then sumL = float(x gainL + sumL) and sumR
// likewise (floats' values), copy after copy.
template <typename L>
SONGPLAYER_LANE void addUnisonCopy(typename L::Doubles mix, double gainL, double gainR, typename L::Doubles& sumL,
                                   typename L::Doubles& sumR) {
  const typename L::Doubles x = L::roundToFloat(mix / 3.0);
  sumL = L::roundToFloat(x * gainL + sumL);
  sumR = L::roundToFloat(x * gainR + sumR);
}

// Renders the copies of `chunk`: per frame, per copy ((v1 + v2) + v3) / 3
// rounded, summed left and right copy by copy (addUnisonCopy); the phases
// advance. The phase chains one copy per lane, the waveforms and sums one
// frame per lane.
void mixUnison(UnisonChunk& chunk);

}  // namespace sp
