/*
 * Fills floats with the sines (and cosines) of double arguments in runs of 64: each run records
 * its arguments, lets the lane kernel try every one, then recomputes with the exact routine only
 * those the kernel left undecided. The same bodies are compiled twice, once for the baseline
 * target and once with AVX2 enabled. The public entry points choose between them by simdLevel(),
 * while the Baseline variants always take the baseline build.
 */
#include "dsp/sine_lanes.h"

#include "dsp/simd_level.h"

namespace sp {

namespace {

using exact_math_detail::Function;
using exact_math_detail::recordArgument;
using sine_lanes_detail::laneSin;
using sine_lanes_detail::laneSinCos;

// Arguments per pass: the verdicts of one pass stay on the stack.
constexpr int LaneRun = 64;

// One pass in lanes, then a second for the arguments the fast path left open.
[[gnu::always_inline]] inline void sinBody(const double* x, float* out, int n) {
  alignas(64) bool decided[LaneRun];
  for (int start = 0; start < n; start += LaneRun) {
    // The last run may be short: for n = 130 the runs are 64, 64 and 2.
    const int m = n - start < LaneRun ? n - start : LaneRun;
    const double* xs = x + start;
    float* os = out + start;
    for (int i = 0; i < m; ++i) recordArgument(Function::Sin, xs[i]);
    // A false verdict leaves the frame for the exact routine; this loop has no branch of its own,
    // as the fallback is a separate pass.
    for (int i = 0; i < m; ++i) decided[i] = laneSin(xs[i], os[i]);
    for (int i = 0; i < m; ++i)
      if (!decided[i]) os[i] = exact_math_detail::exactSin(xs[i]);
  }
}

[[gnu::always_inline]] inline void sinCosBody(const double* x, float* sine, float* cosine, int n) {
  alignas(64) bool sineOk[LaneRun];
  alignas(64) bool cosineOk[LaneRun];
  for (int start = 0; start < n; start += LaneRun) {
    const int m = n - start < LaneRun ? n - start : LaneRun;
    const double* xs = x + start;
    float* ss = sine + start;
    float* cs = cosine + start;
    for (int i = 0; i < m; ++i) recordArgument(Function::SinCos, xs[i]);
    // Sine and cosine each get their own verdict, so only the one the kernel left open is
    // recomputed.
    for (int i = 0; i < m; ++i) laneSinCos(xs[i], ss[i], cs[i], sineOk[i], cosineOk[i]);
    for (int i = 0; i < m; ++i) {
      if (!sineOk[i]) ss[i] = exact_math_detail::exactSin(xs[i]);
      if (!cosineOk[i]) cs[i] = exact_math_detail::exactCos(xs[i]);
    }
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
// The always_inline bodies are compiled inside this avx2-target function instead of being called
// at baseline.
[[gnu::target("avx2")]] void sinAvx2(const double* x, float* out, int n) { sinBody(x, out, n); }
[[gnu::target("avx2")]] void sinCosAvx2(const double* x, float* sine, float* cosine, int n) {
  sinCosBody(x, sine, cosine, n);
}
#endif

}  // namespace

void sinToFloatLanesBaseline(const double* x, float* out, int n) { sinBody(x, out, n); }

void sinCosToFloatLanesBaseline(const double* x, float* sine, float* cosine, int n) { sinCosBody(x, sine, cosine, n); }

void sinToFloatLanes(const double* x, float* out, int n) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  // The header's claim that both levels give the same bits means this choice changes only speed.
  if (simdLevel() == SimdLevel::Avx2) return sinAvx2(x, out, n);
#endif
  sinBody(x, out, n);
}

void sinCosToFloatLanes(const double* x, float* sine, float* cosine, int n) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return sinCosAvx2(x, sine, cosine, n);
#endif
  sinCosBody(x, sine, cosine, n);
}

}  // namespace sp
