#include "dsp/biquad_chains.h"

#include <cstring>

#include "dsp/simd_level.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace sp {

namespace {

constexpr int Chains = BiquadChains::Chains;

// One float and one double per chain, as vectors: every operation on them is
// the same operation on each chain's own value. (No function takes or returns
// the doubles: their passing would differ between the instruction sets.)
using Floats = float __attribute__((vector_size(Chains * sizeof(float))));
using Doubles = double __attribute__((vector_size(Chains * sizeof(double))));

[[gnu::always_inline]] inline Floats load(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }

// Biquad::process with chains in lanes: channel 0 is the left, 1 the right.
[[gnu::always_inline]] inline void stepBody(BiquadChains& r, int n) {
  Doubles x1[2], x2[2], y1[2], y2[2];
  for (int ch = 0; ch < 2; ++ch) {
    x1[ch] = __builtin_convertvector(load(r.x1[ch]), Doubles);
    x2[ch] = __builtin_convertvector(load(r.x2[ch]), Doubles);
    y1[ch] = __builtin_convertvector(load(r.y1[ch]), Doubles);
    y2[ch] = __builtin_convertvector(load(r.y2[ch]), Doubles);
  }
  for (int i = 0; i < n; ++i) {
    const Doubles b0 = __builtin_convertvector(load(r.b0[i]), Doubles);
    const Doubles b1 = __builtin_convertvector(load(r.b1[i]), Doubles);
    const Doubles b2 = __builtin_convertvector(load(r.b2[i]), Doubles);
    const Doubles a1 = __builtin_convertvector(load(r.a1[i]), Doubles);
    const Doubles a2 = __builtin_convertvector(load(r.a2[i]), Doubles);
    float* io[2] = {r.left[i], r.right[i]};
    for (int ch = 0; ch < 2; ++ch) {
      const Doubles x = __builtin_convertvector(load(io[ch]), Doubles);
      const Floats y = __builtin_convertvector(((b1 * x1[ch] + b0 * x) + b2 * x2[ch]) - a1 * y1[ch] - a2 * y2[ch], Floats);
      store(io[ch], y);
      x2[ch] = x1[ch];
      x1[ch] = x;
      y2[ch] = y1[ch];
      y1[ch] = __builtin_convertvector(y, Doubles);
    }
  }
  // The history holds floats widened: narrowing gives them back exactly.
  for (int ch = 0; ch < 2; ++ch) {
    store(r.x1[ch], __builtin_convertvector(x1[ch], Floats));
    store(r.x2[ch], __builtin_convertvector(x2[ch], Floats));
    store(r.y1[ch], __builtin_convertvector(y1[ch], Floats));
    store(r.y2[ch], __builtin_convertvector(y2[ch], Floats));
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
// The same with the four chains in one AVX register of doubles, written with
// the instructions themselves: g++ 12 widens and narrows the generic vectors
// above half by half through memory. No fused multiply-add: "avx2" alone
// does not enable it, and the build contracts nothing.
[[gnu::target("avx2")]] void stepAvx2(BiquadChains& r, int n) {
  static_assert(Chains == 4);
  __m256d x1[2], x2[2], y1[2], y2[2];
  for (int ch = 0; ch < 2; ++ch) {
    x1[ch] = _mm256_cvtps_pd(_mm_load_ps(r.x1[ch]));
    x2[ch] = _mm256_cvtps_pd(_mm_load_ps(r.x2[ch]));
    y1[ch] = _mm256_cvtps_pd(_mm_load_ps(r.y1[ch]));
    y2[ch] = _mm256_cvtps_pd(_mm_load_ps(r.y2[ch]));
  }
  for (int i = 0; i < n; ++i) {
    const __m256d b0 = _mm256_cvtps_pd(_mm_load_ps(r.b0[i]));
    const __m256d b1 = _mm256_cvtps_pd(_mm_load_ps(r.b1[i]));
    const __m256d b2 = _mm256_cvtps_pd(_mm_load_ps(r.b2[i]));
    const __m256d a1 = _mm256_cvtps_pd(_mm_load_ps(r.a1[i]));
    const __m256d a2 = _mm256_cvtps_pd(_mm_load_ps(r.a2[i]));
    float* io[2] = {r.left[i], r.right[i]};
    for (int ch = 0; ch < 2; ++ch) {
      const __m256d x = _mm256_cvtps_pd(_mm_load_ps(io[ch]));
      __m256d sum = _mm256_add_pd(_mm256_mul_pd(b1, x1[ch]), _mm256_mul_pd(b0, x));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(b2, x2[ch]));
      sum = _mm256_sub_pd(sum, _mm256_mul_pd(a1, y1[ch]));
      sum = _mm256_sub_pd(sum, _mm256_mul_pd(a2, y2[ch]));
      const __m128 y = _mm256_cvtpd_ps(sum);
      _mm_store_ps(io[ch], y);
      x2[ch] = x1[ch];
      x1[ch] = x;
      y2[ch] = y1[ch];
      y1[ch] = _mm256_cvtps_pd(y);
    }
  }
  for (int ch = 0; ch < 2; ++ch) {
    _mm_store_ps(r.x1[ch], _mm256_cvtpd_ps(x1[ch]));
    _mm_store_ps(r.x2[ch], _mm256_cvtpd_ps(x2[ch]));
    _mm_store_ps(r.y1[ch], _mm256_cvtpd_ps(y1[ch]));
    _mm_store_ps(r.y2[ch], _mm256_cvtpd_ps(y2[ch]));
  }
}
#endif

}  // namespace

void stepBiquadChainsBaseline(BiquadChains& chains, int n) { stepBody(chains, n); }

void stepBiquadChains(BiquadChains& chains, int n) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return stepAvx2(chains, n);
#endif
  stepBody(chains, n);
}

}  // namespace sp
