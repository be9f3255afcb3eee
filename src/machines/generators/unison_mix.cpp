#include "machines/generators/unison_mix.h"

#include <algorithm>

#include "dsp/simd_level.h"
#include "dsp/sine_lanes.h"
#include "machines/generators/oscillator_table.h"

namespace sp {

namespace {

// Copies whose phases advance together: four independent chains per
// oscillator, so that the additions of one frame overlap.
constexpr int CopyGroup = 4;

// Adds an oscillator's values at the phases `phase` times `level` to `mix`,
// frame by frame.
template <typename Wave>
[[gnu::always_inline]] inline void addWave(double* mix, const double* phase, int frames, double level, Wave wave) {
  for (int i = 0; i < frames; ++i) mix[i] += double(float(double(wave(phase[i])) * level));
}

// addWave for oscSine: the sines in lanes, then the exact path for the
// values the fast path leaves open.
[[gnu::always_inline]] inline void addSine(double* mix, const double* phase, int frames, double level) {
  alignas(64) double argument[UnisonChunk::MaxFrames];
  alignas(64) float value[UnisonChunk::MaxFrames];
  alignas(64) bool decided[UnisonChunk::MaxFrames];
  for (int i = 0; i < frames; ++i) argument[i] = phase[i] * OscillatorPi * 2.0;
  for (int i = 0; i < frames; ++i) exact_math_detail::recordArgument(exact_math_detail::Function::Sin, argument[i]);
  for (int i = 0; i < frames; ++i) decided[i] = sine_lanes_detail::laneSin(argument[i], value[i]);
  for (int i = 0; i < frames; ++i)
    if (!decided[i]) value[i] = exact_math_detail::exactSin(argument[i]);
  for (int i = 0; i < frames; ++i) mix[i] += double(float(double(value[i]) * level));
}

[[gnu::always_inline]] inline void mixUnisonBody(UnisonChunk& c) {
  using Chunk = UnisonChunk;
  const int n = c.frames;
  const int count = c.count;
  const int draws = c.noiseCount * count;
  auto& phases = *c.phases;
  std::fill_n(c.sumL, Chunk::MaxFrames, 0.0f);
  std::fill_n(c.sumR, Chunk::MaxFrames, 0.0f);

  for (int g = 0; g < count; g += CopyGroup) {
    // Each copy's phases at each frame of the chunk. The group's last copies
    // may lie beyond the count: they are computed (the arrays hold 32 copies)
    // but not stored back.
    alignas(64) double phase[3][CopyGroup][Chunk::MaxFrames];
    double p[3][CopyGroup];
    double d[CopyGroup];
    for (int jj = 0; jj < CopyGroup; ++jj) {
      d[jj] = c.detune[g + jj];
      for (int k = 0; k < 3; ++k) p[k][jj] = phases[size_t(k)][size_t(g + jj)];
    }
    for (int i = 0; i < n; ++i) {
      const double inc0 = c.increment[0][i], inc1 = c.increment[1][i], inc2 = c.increment[2][i];
      for (int jj = 0; jj < CopyGroup; ++jj) {
        phase[0][jj][i] = p[0][jj];
        phase[1][jj][i] = p[1][jj];
        phase[2][jj][i] = p[2][jj];
        p[0][jj] = (inc0 + d[jj]) + p[0][jj];
        p[1][jj] = (inc1 + d[jj]) + p[1][jj];
        p[2][jj] = (d[jj] + inc2) + p[2][jj];
      }
    }
    const int groupCount = std::min(CopyGroup, count - g);
    for (int jj = 0; jj < groupCount; ++jj)
      for (int k = 0; k < 3; ++k) phases[size_t(k)][size_t(g + jj)] = p[k][jj];

    for (int jj = 0; jj < groupCount; ++jj) {
      const int j = g + jj;
      // ((0 + v1) + v2) + v3 per frame, in double. An oscillator at level 0
      // adds an exact zero and is skipped (noise has drawn all the same).
      alignas(64) double mix[Chunk::MaxFrames];
      std::fill_n(mix, Chunk::MaxFrames, 0.0);
      for (int k = 0; k < 3; ++k) {
        const double level = c.level[size_t(k)];
        const double* ph = phase[k][jj];
        switch (c.wave[size_t(k)]) {
          case OscNoise: {
            const uint16_t* draw = c.noise + j * c.noiseCount + c.noiseRank[size_t(k)];
            for (int i = 0; i < n; ++i) mix[i] += double(float(double(oscNoise(draw[i * draws])) * level));
            break;
          }
          case OscSine:
            if (level != 0.0) addSine(mix, ph, n, level);
            break;
          case OscSaw:
            if (level != 0.0) addWave(mix, ph, n, level, oscSaw);
            break;
          case OscSquare:
            if (level != 0.0) addWave(mix, ph, n, level, oscSquare);
            break;
          case OscTriangle:
            if (level != 0.0) addWave(mix, ph, n, level, oscTriangle);
            break;
          default:
            break;
        }
      }
      const double gl = c.gainL[j], gr = c.gainR[j];
      for (int i = 0; i < n; ++i) {
        const double x = double(float(mix[i] / 3.0));
        c.sumL[i] = float(x * gl + double(c.sumL[i]));
        c.sumR[i] = float(x * gr + double(c.sumR[i]));
      }
    }
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
[[gnu::target("avx2")]] void mixUnisonAvx2(UnisonChunk& chunk) { mixUnisonBody(chunk); }
#endif

}  // namespace

void mixUnisonBaseline(UnisonChunk& chunk) { mixUnisonBody(chunk); }

void mixUnison(UnisonChunk& chunk) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) {
    mixUnisonAvx2(chunk);
    return;
  }
#endif
  mixUnisonBody(chunk);
}

}  // namespace sp
