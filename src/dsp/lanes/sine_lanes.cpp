#include "dsp/lanes/sine_lanes.h"

#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

using exact_math_detail::Function;
using exact_math_detail::recordArgument;
using sine_lanes_detail::laneSin;
using sine_lanes_detail::laneSinCos;

// Arguments per pass: the verdicts of one pass stay on the stack.
constexpr int LaneRun = 64;

// One pass in lanes, then a second for the arguments the fast path left open.
// (Loops the compiler vectorizes: the lane type only picks the instruction set.)
struct SinRun {
  template <typename L>
  static void run(const double* x, float* out, int n) {
    alignas(64) bool decided[LaneRun];
    for (int start = 0; start < n; start += LaneRun) {
      const int m = n - start < LaneRun ? n - start : LaneRun;
      const double* xs = x + start;
      float* os = out + start;
      for (int i = 0; i < m; ++i) recordArgument(Function::Sin, xs[i]);
      for (int i = 0; i < m; ++i) decided[i] = laneSin(xs[i], os[i]);
      for (int i = 0; i < m; ++i)
        if (!decided[i]) os[i] = exact_math_detail::exactSin(xs[i]);
    }
  }
};

struct SinCosRun {
  template <typename L>
  static void run(const double* x, float* sine, float* cosine, int n) {
    alignas(64) bool sineOk[LaneRun];
    alignas(64) bool cosineOk[LaneRun];
    for (int start = 0; start < n; start += LaneRun) {
      const int m = n - start < LaneRun ? n - start : LaneRun;
      const double* xs = x + start;
      float* ss = sine + start;
      float* cs = cosine + start;
      for (int i = 0; i < m; ++i) recordArgument(Function::SinCos, xs[i]);
      for (int i = 0; i < m; ++i) laneSinCos(xs[i], ss[i], cs[i], sineOk[i], cosineOk[i]);
      for (int i = 0; i < m; ++i) {
        if (!sineOk[i]) ss[i] = exact_math_detail::exactSin(xs[i]);
        if (!cosineOk[i]) cs[i] = exact_math_detail::exactCos(xs[i]);
      }
    }
  }
};

}  // namespace

void sinToFloatLanes(const double* x, float* out, int n) { runKernel<SinRun>(x, out, n); }

void sinCosToFloatLanes(const double* x, float* sine, float* cosine, int n) { runKernel<SinCosRun>(x, sine, cosine, n); }

}  // namespace sp
