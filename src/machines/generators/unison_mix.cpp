#include "machines/generators/unison_mix.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dsp/simd_level.h"
#include "dsp/sine_lanes.h"
#include "machines/generators/oscillator_table.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
#endif

namespace sp {

namespace {

// The baseline instruction set: two doubles a vector (SSE2 on x86-64).
#define SONGPLAYER_LANES_TARGET
#define SONGPLAYER_LANES_INLINE [[gnu::always_inline]] inline
namespace baseline {
constexpr int Lanes = 2;
using Doubles = double __attribute__((vector_size(Lanes * sizeof(double))));
using Floats = float __attribute__((vector_size(Lanes * sizeof(float))));
using Mask = int64_t __attribute__((vector_size(Lanes * sizeof(int64_t))));
[[gnu::always_inline]] inline Doubles widen(Floats f) { return __builtin_convertvector(f, Doubles); }
#include "machines/generators/unison_lanes.inc"
}  // namespace baseline
#undef SONGPLAYER_LANES_TARGET
#undef SONGPLAYER_LANES_INLINE

#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
// AVX2: four doubles a vector. Every function of the namespace compiles for
// AVX2 (the kernel's vectors pass between them in AVX registers).
#define SONGPLAYER_LANES_TARGET [[gnu::target("avx2")]]
#define SONGPLAYER_LANES_INLINE [[gnu::always_inline, gnu::target("avx2")]] inline
namespace avx2 {
constexpr int Lanes = 4;
using Doubles = double __attribute__((vector_size(Lanes * sizeof(double))));
using Floats = float __attribute__((vector_size(Lanes * sizeof(float))));
using Mask = int64_t __attribute__((vector_size(Lanes * sizeof(int64_t))));
// One instruction (g++ 12 converts the two halves apart otherwise).
SONGPLAYER_LANES_INLINE Doubles widen(Floats f) {
  return __builtin_bit_cast(Doubles, _mm256_cvtps_pd(__builtin_bit_cast(__m128, f)));
}
#include "machines/generators/unison_lanes.inc"
}  // namespace avx2
#undef SONGPLAYER_LANES_TARGET
#undef SONGPLAYER_LANES_INLINE
#endif

}  // namespace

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

void mixUnisonPlain(UnisonChunk& c) {
  auto& phases = *c.phases;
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
          default: continue;
        }
        mix += double(float(double(v) * c.level[size_t(k)]));
      }
      const double x = double(float(mix / 3.0));
      sumL = float(x * c.gainL[j] + double(sumL));
      sumR = float(x * c.gainR[j] + double(sumR));
    }
    c.sumL[i] = sumL;
    c.sumR[i] = sumR;
    for (int j = 0; j < c.count; ++j) {
      const double d = c.detune[j];
      phases[0][size_t(j)] = (c.increment[0][i] + d) + phases[0][size_t(j)];
      phases[1][size_t(j)] = (c.increment[1][i] + d) + phases[1][size_t(j)];
      phases[2][size_t(j)] = (d + c.increment[2][i]) + phases[2][size_t(j)];
    }
  }
}

}  // namespace sp
