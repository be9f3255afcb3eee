/*
 * Mixes a chunk of unison copies of up to three oscillators into per-frame left and right sums.
 * The same vector kernel from unison_lanes.inc is built twice, once per namespace, on that
 * namespace's lane count, vector types and conversion helpers: once for the baseline instruction
 * set and once with AVX2. mixUnison picks between them at run time through simdLevel(), while
 * mixUnisonPlain does the same mix frame by frame in scalar code.
 */
#include "machines/generators/unison_mix.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dsp/simd_level.h"
#include "dsp/sine_lanes.h"
#include "machines/generators/oscillator_table.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Defined only for GCC or Clang on x86, so elsewhere mixUnison always falls back to the baseline
// kernel.
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
#endif

namespace sp {

namespace {

// The baseline instruction set: two doubles, four floats a vector (SSE2 on
// x86-64).
#define SONGPLAYER_LANES_TARGET
// These two macros give this namespace's helpers their attributes and are undefined after the
// include, so the AVX2 namespace can define them anew.
#define SONGPLAYER_LANES_INLINE [[gnu::always_inline]] inline
namespace baseline {
constexpr int Lanes = 2;
using Doubles = double __attribute__((vector_size(2 * sizeof(double))));
using Floats = float __attribute__((vector_size(4 * sizeof(float))));
using FloatMask = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
using Quad = double __attribute__((vector_size(4 * sizeof(double))));

// Joins lo's lanes before hi's and rounds each to float: lo = {1, 2} and hi = {3, 4} give {1, 2,
// 3, 4}.
SONGPLAYER_LANES_INLINE Floats narrow(Doubles lo, Doubles hi) {
  return __builtin_convertvector(Quad(__builtin_shufflevector(lo, hi, 0, 1, 2, 3)), Floats);
}
SONGPLAYER_LANES_INLINE Doubles widenLow(Floats f) {
  return __builtin_convertvector(__builtin_shufflevector(f, f, 0, 1), Doubles);
}
SONGPLAYER_LANES_INLINE Doubles widenHigh(Floats f) {
  return __builtin_convertvector(__builtin_shufflevector(f, f, 2, 3), Doubles);
}
// Rounds each double to the nearest float and widens it back, so 0.1 becomes the double value of
// 0.1f.
SONGPLAYER_LANES_INLINE Doubles roundToFloat(Doubles x) { return widenLow(narrow(x, x)); }
// floor(a), a >= 0: below 2^23, adding and taking away 2^23 rounds a to an
// integer (one less if that rounded up); from 2^23 up, floats are integers.
SONGPLAYER_LANES_INLINE Floats wholePart(Floats a) {
  // Under round-to-nearest, 3.5 + 2^23 rounds to an even 8388612, so r = 4, which exceeds a and
  // drops to 3; 2.5 gives r = 2 and is kept.
  constexpr float shifter = 0x1p23f;
  const Floats s = {shifter, shifter, shifter, shifter};
  const Floats one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Floats r = (a + s) - s;
  // Each comparison lane is all ones when true, which lets the bitwise and/or select between the
  // two values without branches.
  const FloatMask up = FloatMask(r > a), small = FloatMask(a < s);
  const FloatMask floor = (up & __builtin_bit_cast(FloatMask, r - one)) | (~up & __builtin_bit_cast(FloatMask, r));
  return __builtin_bit_cast(Floats, (small & floor) | (~small & __builtin_bit_cast(FloatMask, a)));
}
#include "machines/generators/unison_lanes.inc"
}  // namespace baseline
#undef SONGPLAYER_LANES_TARGET
#undef SONGPLAYER_LANES_INLINE

#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
// AVX2: four doubles, eight floats a vector. Every function of the namespace
// compiles for AVX2 (the kernel's vectors pass between them in AVX registers).
#define SONGPLAYER_LANES_TARGET [[gnu::target("avx2")]]
#define SONGPLAYER_LANES_INLINE [[gnu::always_inline, gnu::target("avx2")]] inline
namespace avx2 {
constexpr int Lanes = 4;
using Doubles = double __attribute__((vector_size(4 * sizeof(double))));
using Floats = float __attribute__((vector_size(8 * sizeof(float))));
using FloatMask = int32_t __attribute__((vector_size(8 * sizeof(int32_t))));

// The conversions one instruction each (g++ 12 converts four floats to four
// doubles in two halves otherwise).
SONGPLAYER_LANES_INLINE Floats narrow(Doubles lo, Doubles hi) {
  // _mm256_set_m128 takes the high half first, so hi's four floats become lanes 4..7.
  return __builtin_bit_cast(Floats, _mm256_set_m128(_mm256_cvtpd_ps(__builtin_bit_cast(__m256d, hi)),
                                                    _mm256_cvtpd_ps(__builtin_bit_cast(__m256d, lo))));
}
SONGPLAYER_LANES_INLINE Doubles widenLow(Floats f) {
  return __builtin_bit_cast(Doubles, _mm256_cvtps_pd(_mm256_castps256_ps128(__builtin_bit_cast(__m256, f))));
}
SONGPLAYER_LANES_INLINE Doubles widenHigh(Floats f) {
  return __builtin_bit_cast(Doubles, _mm256_cvtps_pd(_mm256_extractf128_ps(__builtin_bit_cast(__m256, f), 1)));
}
SONGPLAYER_LANES_INLINE Doubles roundToFloat(Doubles x) {
  return __builtin_bit_cast(Doubles, _mm256_cvtps_pd(_mm256_cvtpd_ps(__builtin_bit_cast(__m256d, x))));
}
SONGPLAYER_LANES_INLINE Floats wholePart(Floats a) {
  // Rounds towards negative infinity, which for a >= 0 is the same floor the baseline computes,
  // and raises no inexact exception.
  return __builtin_bit_cast(Floats,
                            _mm256_round_ps(__builtin_bit_cast(__m256, a), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
#include "machines/generators/unison_lanes.inc"
}  // namespace avx2
#undef SONGPLAYER_LANES_TARGET
#undef SONGPLAYER_LANES_INLINE
#endif

}  // namespace

// Always runs the baseline kernel, whatever the processor supports.
void mixUnisonBaseline(UnisonChunk& chunk) { baseline::mixUnisonLanes(chunk); }

void mixUnison(UnisonChunk& chunk) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) {
    avx2::mixUnisonLanes(chunk);
    return;
  }
#endif
  baseline::mixUnisonLanes(chunk);
}

// Each copy j sums its three oscillators, each value times its level rounded to float, then
// divides by 3 and adds the result into the left and right sums through gainL and gainR; only
// after that do the copies' phases move on.
void mixUnisonPlain(UnisonChunk& c) {
  auto& phases = *c.phases;
  // noise holds noiseCount draws per copy for each frame: with noiseCount 2 and count 3, frame 1,
  // copy 2, rank 1 reads index 1*6 + 2*2 + 1 = 11.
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
          // A slot with any other wave value adds nothing.
          default: continue;
        }
        mix += double(float(double(v) * c.level[size_t(k)]));
      }
      // The divisor stays 3 however many slots sounded.
      const double x = double(float(mix / 3.0));
      sumL = float(x * c.gainL[j] + double(sumL));
      sumR = float(x * c.gainR[j] + double(sumR));
    }
    c.sumL[i] = sumL;
    c.sumR[i] = sumR;
    for (int j = 0; j < c.count; ++j) {
      const double d = c.detune[j];
      // Frame i reads the phases reached after frames 0..i-1; each phase adds the increment plus
      // detune first and then the old phase, and that grouping fixes the rounding.
      phases[0][size_t(j)] = (c.increment[0][i] + d) + phases[0][size_t(j)];
      phases[1][size_t(j)] = (c.increment[1][i] + d) + phases[1][size_t(j)];
      phases[2][size_t(j)] = (d + c.increment[2][i]) + phases[2][size_t(j)];
    }
  }
}

}  // namespace sp
