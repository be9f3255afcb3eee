#include "dsp/lanes/biquad_setup_run.h"

#include <cstdint>

#include "dsp/biquad.h"
#include "dsp/lanes/biquad_step.h"
#include "dsp/lanes/dispatch.h"
#include "dsp/lanes/sine_lanes.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

using Run = BiquadCoefficientRun;

// The coefficients of frames 0..n-1 of response Type from their sines and
// cosines, the frames in lanes.
template <typename L, int Type>
SONGPLAYER_LANE void coefficientRun(const float* sine, const float* cosine, double twoQ, int n, Run* out) {
  forEachLane<L>(n, [&]<typename V>(int i) {
    const BiquadTapFloats<V> t = biquadCoefficients<V>(Type, V::loadSingles(sine + i), V::loadSingles(cosine + i), twoQ);
    V::storeSingles(out->b0 + i, t.b0);
    V::storeSingles(out->b1 + i, t.b1);
    V::storeSingles(out->b2 + i, t.b2);
    V::storeSingles(out->a1 + i, t.a1);
    V::storeSingles(out->a2 + i, t.a2);
  });
}

struct SetupRun {
  template <typename L>
  static void run(int type, float q, const float* cutoff, int n, Run* out) {
    if (type < Biquad::LowPass || type > Biquad::AllPass) {
      for (int i = 0; i < n; ++i) {
        out->b0[i] = 1.0f;
        out->b1[i] = out->b2[i] = out->a1[i] = out->a2[i] = 0.0f;
      }
      return;
    }
    alignas(64) double w0[Run::MaxFrames];
    alignas(64) float sine[Run::MaxFrames];
    alignas(64) float cosine[Run::MaxFrames];
    alignas(64) bool sineOk[Run::MaxFrames];
    alignas(64) bool cosineOk[Run::MaxFrames];
    for (int i = 0; i < n; ++i) w0[i] = double(float(double(cutoff[i]) * double(BiquadTwoPi) / double(SampleRate)));
    for (int i = 0; i < n; ++i) exact_math_detail::recordArgument(exact_math_detail::Function::SinCos, w0[i]);
    for (int i = 0; i < n; ++i) sine_lanes_detail::laneSinCos(w0[i], sine[i], cosine[i], sineOk[i], cosineOk[i]);
    // The exact path (about one value in 2^16) only for a run that needs it:
    // the verdicts are tested all at once first.
    // (A byte-wide reduction, which the compiler puts in vectors.)
    uint8_t allOk = 1;
    for (int i = 0; i < n; ++i) allOk &= uint8_t(sineOk[i] & cosineOk[i]);
    if (allOk == 0)
      for (int i = 0; i < n; ++i) {
        if (!sineOk[i]) sine[i] = exact_math_detail::exactSin(w0[i]);
        if (!cosineOk[i]) cosine[i] = exact_math_detail::exactCos(w0[i]);
      }
    const double twoQ = double(q) * 2.0;
    // The response chosen once for the run, not in every vector.
    switch (type) {
      case BiquadLowPass: return coefficientRun<L, BiquadLowPass>(sine, cosine, twoQ, n, out);
      case BiquadHighPass: return coefficientRun<L, BiquadHighPass>(sine, cosine, twoQ, n, out);
      case BiquadBandPassSkirt: return coefficientRun<L, BiquadBandPassSkirt>(sine, cosine, twoQ, n, out);
      case BiquadBandPassPeak: return coefficientRun<L, BiquadBandPassPeak>(sine, cosine, twoQ, n, out);
      case BiquadNotch: return coefficientRun<L, BiquadNotch>(sine, cosine, twoQ, n, out);
      default: return coefficientRun<L, BiquadAllPass>(sine, cosine, twoQ, n, out);
    }
  }
};

}  // namespace

void biquadSetupRun(int type, float q, const float* cutoff, int n, BiquadCoefficientRun& out) {
  runKernel<SetupRun>(type, q, cutoff, n, &out);
}

}  // namespace sp
