#include "engine/connection_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "dsp/simd_level.h"

namespace sp {

namespace {

#if defined(__SSE2__)
// Lanes of four floats: widened to two pairs of doubles, multiplied and added
// in double, narrowed back (cvtpd2ps rounds to nearest, as the cast does).
constexpr size_t Lanes = 4;

inline __m128d low(__m128 x) { return _mm_cvtps_pd(x); }
inline __m128d high(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }
inline __m128 narrow(__m128d lo, __m128d hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
#endif

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && defined(__SSE2__)
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
// Eight floats at a time: two vectors of four doubles, the same operations
// per lane as the four-float lanes, in the same order. Returns how many
// floats it did (a multiple of eight).
constexpr size_t WideLanes = 8;

[[gnu::target("avx2")]] size_t addAvx2(float* into, const float* from, double gain, size_t count) {
  size_t i = 0;
  const __m256d g = _mm256_set1_pd(gain);
  for (; i + WideLanes <= count; i += WideLanes) {
    const __m256 sum = _mm256_loadu_ps(into + i);
    const __m256 x = _mm256_loadu_ps(from + i);
    const __m256d lo = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), g),
                                     _mm256_cvtps_pd(_mm256_castps256_ps128(sum)));
    const __m256d hi = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), g),
                                     _mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1)));
    _mm256_storeu_ps(into + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
  }
  return i;
}

[[gnu::target("avx2")]] size_t writeAvx2(float* into, const float* from, double gain, size_t count) {
  size_t i = 0;
  const __m256d g = _mm256_set1_pd(gain);
  const __m256d zero = _mm256_setzero_pd();
  for (; i + WideLanes <= count; i += WideLanes) {
    const __m256 x = _mm256_loadu_ps(from + i);
    const __m256d lo = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), g), zero);
    const __m256d hi = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), g), zero);
    _mm256_storeu_ps(into + i, _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)));
  }
  return i;
}
#endif

}  // namespace

void addConnection(float* into, const float* from, double gain, size_t count) {
  size_t i = 0;
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) i = addAvx2(into, from, gain, count);
#endif
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gain);
  for (; i + Lanes <= count; i += Lanes) {
    const __m128 sum = _mm_loadu_ps(into + i);
    const __m128 x = _mm_loadu_ps(from + i);
    // The product first, as g++ orders the loop's sum: when both terms are
    // not-a-numbers, the product's is the one kept.
    const __m128d lo = _mm_add_pd(_mm_mul_pd(low(x), g), low(sum));
    const __m128d hi = _mm_add_pd(_mm_mul_pd(high(x), g), high(sum));
    _mm_storeu_ps(into + i, narrow(lo, hi));
  }
#endif
  for (; i < count; ++i) into[i] = float(double(into[i]) + double(from[i]) * gain);
}

void writeConnection(float* into, const float* from, double gain, size_t count) {
  size_t i = 0;
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) i = writeAvx2(into, from, gain, count);
#endif
#if defined(__SSE2__)
  const __m128d g = _mm_set1_pd(gain);
  const __m128d zero = _mm_setzero_pd();
  for (; i + Lanes <= count; i += Lanes) {
    const __m128 x = _mm_loadu_ps(from + i);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(low(x), g), zero);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(high(x), g), zero);
    _mm_storeu_ps(into + i, narrow(lo, hi));
  }
#endif
  for (; i < count; ++i) into[i] = float(0.0 + double(from[i]) * gain);
}

}  // namespace sp
