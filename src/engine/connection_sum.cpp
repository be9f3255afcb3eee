#include "engine/connection_sum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

}  // namespace

void addConnection(float* into, const float* from, double gain, size_t count) {
  size_t i = 0;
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
