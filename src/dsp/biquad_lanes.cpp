/*
 * Computes biquad coefficients for a run of frames that share one type and q, where each frame has
 * its own cutoff. setupBody turns every cutoff into an angle and passes it to recordArgument. It
 * then takes sine and cosine from the lane routine, recomputing any flagged lane with
 * exactSin/exactCos, and dispatches once on type to a templated loop.
 */
#include "dsp/biquad_lanes.h"

#include "dsp/biquad.h"
#include "dsp/sample_rate.h"
#include "dsp/simd_level.h"
#include "dsp/sine_lanes.h"

namespace sp {

namespace {

using Run = BiquadCoefficientRun;

// The numerators of one response from the sine s, the cosine c and alpha
// (al = double(alpha)), as Biquad::setup computes them.
template <int Type>
[[gnu::always_inline]] inline void numerators(double s, double c, float alpha, double al, float& rb0, float& rb1,
                                              float& rb2) {
  // Chosen at compile time, so each response's loop has no per-frame branch on type.
  if constexpr (Type == Biquad::LowPass) {
    rb0 = float((1.0 - c) * 0.5);
    rb1 = float(1.0 - c);
    rb2 = float((1.0 - c) * 0.5);
  } else if constexpr (Type == Biquad::HighPass) {
    rb0 = float((1.0 + c) * 0.5);
    rb1 = float(-(1.0 + c));
    rb2 = float((1.0 + c) * 0.5);
  } else if constexpr (Type == Biquad::BandPassSkirt) {
    rb0 = float(s * 0.5);
    rb1 = 0.0f;
    rb2 = float(-s * 0.5);
  } else if constexpr (Type == Biquad::BandPassPeak) {
    // rb0 uses the float alpha and rb2 the negated widened copy: the same magnitude with opposite
    // signs.
    rb0 = alpha;
    rb1 = 0.0f;
    rb2 = float(-al);
  } else if constexpr (Type == Biquad::Notch) {
    rb0 = 1.0f;
    rb1 = float(c * -2.0);
    rb2 = 1.0f;
  } else {
    static_assert(Type == Biquad::AllPass);
    rb0 = float(1.0 - al);
    rb1 = float(c * -2.0);
    rb2 = float(1.0 + al);
  }
}

// The coefficients of frames 0..n-1 from their sines and cosines.
template <int Type>
[[gnu::always_inline]] inline void coefficients(const float* sine, const float* cosine, double twoQ, int n, Run& out) {
  for (int i = 0; i < n; ++i) {
    const double s = double(sine[i]), c = double(cosine[i]);
    // alpha = sin(w0) / (2q) is rounded to float, and so is a0 = 1 + alpha; each coefficient is
    // then divided by a0 in double and narrowed. Example: q = 0.5 gives twoQ = 1, so alpha is
    // float(sin w0).
    const float alpha = float(s / twoQ);
    const double al = double(alpha);
    float rb0, rb1, rb2;
    numerators<Type>(s, c, alpha, al, rb0, rb1, rb2);
    const double a0 = double(float(1.0 + al));
    const float ra1 = float(c * -2.0);
    const float ra2 = float(1.0 - al);
    out.b0[i] = float(double(rb0) / a0);
    out.b1[i] = float(double(rb1) / a0);
    out.b2[i] = float(double(rb2) / a0);
    out.a1[i] = float(double(ra1) / a0);
    out.a2[i] = float(double(ra2) / a0);
  }
}

[[gnu::always_inline]] inline void setupBody(int type, float q, const float* cutoff, int n, Run& out) {
  // Types outside 1..6 give the pass-through of Biquad::setup for every frame, with no sine or
  // cosine computed.
  if (type < Biquad::LowPass || type > Biquad::AllPass) {
    for (int i = 0; i < n; ++i) {
      out.b0[i] = 1.0f;
      out.b1[i] = out.b2[i] = out.a1[i] = out.a2[i] = 0.0f;
    }
    return;
  }
  // The scratch arrays hold MaxFrames entries, so n must not exceed
  // BiquadCoefficientRun::MaxFrames.
  alignas(64) double w0[Run::MaxFrames];
  alignas(64) float sine[Run::MaxFrames];
  alignas(64) float cosine[Run::MaxFrames];
  alignas(64) bool sineOk[Run::MaxFrames];
  alignas(64) bool cosineOk[Run::MaxFrames];
  // The angle is computed in double, rounded to float and widened again, as in Biquad::setup.
  for (int i = 0; i < n; ++i) w0[i] = double(float(double(cutoff[i]) * double(BiquadTwoPi) / double(SampleRate)));
  for (int i = 0; i < n; ++i) exact_math_detail::recordArgument(exact_math_detail::Function::SinCos, w0[i]);
  for (int i = 0; i < n; ++i) sine_lanes_detail::laneSinCos(w0[i], sine[i], cosine[i], sineOk[i], cosineOk[i]);
  // The flags are false for lanes the lane routine could not settle; only those lanes are
  // recomputed.
  for (int i = 0; i < n; ++i) {
    if (!sineOk[i]) sine[i] = exact_math_detail::exactSin(w0[i]);
    if (!cosineOk[i]) cosine[i] = exact_math_detail::exactCos(w0[i]);
  }
  const double twoQ = double(q) * 2.0;
  switch (type) {
    case Biquad::LowPass: coefficients<Biquad::LowPass>(sine, cosine, twoQ, n, out); break;
    case Biquad::HighPass: coefficients<Biquad::HighPass>(sine, cosine, twoQ, n, out); break;
    case Biquad::BandPassSkirt: coefficients<Biquad::BandPassSkirt>(sine, cosine, twoQ, n, out); break;
    case Biquad::BandPassPeak: coefficients<Biquad::BandPassPeak>(sine, cosine, twoQ, n, out); break;
    case Biquad::Notch: coefficients<Biquad::Notch>(sine, cosine, twoQ, n, out); break;
    default: coefficients<Biquad::AllPass>(sine, cosine, twoQ, n, out); break;
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
// The same body compiled for AVX2, chosen at run time through simdLevel.
[[gnu::target("avx2")]] void setupAvx2(int type, float q, const float* cutoff, int n, Run& out) {
  setupBody(type, q, cutoff, n, out);
}
#endif

}  // namespace

// Always runs the generic body, whatever the processor supports.
void biquadSetupLanesBaseline(int type, float q, const float* cutoff, int n, BiquadCoefficientRun& out) {
  setupBody(type, q, cutoff, n, out);
}

void biquadSetupLanes(int type, float q, const float* cutoff, int n, BiquadCoefficientRun& out) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return setupAvx2(type, q, cutoff, n, out);
#endif
  setupBody(type, q, cutoff, n, out);
}

}  // namespace sp
