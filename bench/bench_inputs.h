#pragma once
// Inputs shared by the kernel benchmarks.
#include <cmath>
#include <vector>

namespace sp::bench {

// Frames of one tick at 137 beats per minute, 8 ticks per beat.
inline constexpr int TickFrames = 2414;

// A stereo test signal of `frames` frames (interleaved, within -0.9..0.9):
// two slow sines and a fast one, different in each channel.
inline std::vector<float> stereoSignal(int frames) {
  std::vector<float> v(2 * size_t(frames));
  for (int f = 0; f < frames; ++f) {
    v[2 * size_t(f)] = float(0.7 * std::sin(f * 0.031) + 0.2 * std::sin(f * 0.7));
    v[2 * size_t(f) + 1] = float(0.6 * std::sin(f * 0.017 + 1.0));
  }
  return v;
}

// Cutoffs in Hz moving from call to call as under an envelope: 40, 44.7, ...
inline std::vector<float> cutoffSweep(int calls) {
  std::vector<float> cutoff(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) cutoff[size_t(i)] = float(40.0 + double(i) * 4.7);
  return cutoff;
}

}  // namespace sp::bench
