#include "dsp/lanes/biquad_setup_run.h"

#include "dsp/biquad.h"
#include "dsp/lanes/biquad_step.h"
#include "dsp/lanes/dispatch.h"
#include "dsp/lanes/sine_lanes.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

using Run = BiquadCoefficientRun;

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
    for (int i = 0; i < n; ++i) {
      if (!sineOk[i]) sine[i] = exact_math_detail::exactSin(w0[i]);
      if (!cosineOk[i]) cosine[i] = exact_math_detail::exactCos(w0[i]);
    }
    const double twoQ = double(q) * 2.0;
    forEachLane<L>(n, [&]<typename V>(int i) {
      const BiquadTaps<V> t = biquadCoefficients<V>(type, V::loadFloats(sine + i), V::loadFloats(cosine + i), twoQ);
      V::storeFloats(out->b0 + i, t.b0);
      V::storeFloats(out->b1 + i, t.b1);
      V::storeFloats(out->b2 + i, t.b2);
      V::storeFloats(out->a1 + i, t.a1);
      V::storeFloats(out->a2 + i, t.a2);
    });
  }
};

}  // namespace

void biquadSetupRun(int type, float q, const float* cutoff, int n, BiquadCoefficientRun& out) {
  runKernel<SetupRun>(type, q, cutoff, n, &out);
}

}  // namespace sp
