#pragma once
#include "dsp/exact_math.h"

namespace sp {

// sinToFloat and sinCosToFloat over runs of arguments: the fast path of
// exact_math.h in vector lanes (each lane does one argument's operations in
// their order), then the exact path for the few the fast path leaves open.
// The same bits as the one-argument functions.

// out[i] = sinToFloat(x[i]) for i < n.
void sinToFloatLanes(const double* x, float* out, int n);

// sine[i], cosine[i] = sinCosToFloat(x[i]) for i < n.
void sinCosToFloatLanes(const double* x, float* sine, float* cosine, int n);

namespace sine_lanes_detail {

// fastSin without its range branch, for vector lanes: true when the result
// in `out` is decided (the argument in the fast range and the rounding clear).
[[gnu::always_inline]] inline bool laneSin(double x, float& out) {
  using namespace exact_math_detail;
  const double t = x * InvPi + IntegerShifter;
  const double n = (t - IntegerShifter) * 2.0;
  const bool decided = roundFast(sinPolynomial(reduce(x, n)), std::bit_cast<uint64_t>(t) << 63, out);
  return decided & (std::fabs(x) < FastLimit);
}

// The sine and the cosine of fastSinCos, each with its own verdict.
[[gnu::always_inline]] inline void laneSinCos(double x, float& sine, float& cosine, bool& sineOk, bool& cosineOk) {
  using namespace exact_math_detail;
  const double t = x * TwoOverPi + IntegerShifter;
  const double y = reduce(x, t - IntegerShifter);
  const uint64_t k = std::bit_cast<uint64_t>(t);
  const double s = sinPolynomial(y);
  const double c = cosPolynomial(y);
  const bool odd = (k & 1u) != 0;
  const bool inRange = std::fabs(x) < FastLimit;
  sineOk = roundFast(odd ? c : s, (k & 2u) << 62, sine) & inRange;
  cosineOk = roundFast(odd ? s : c, ((k + 1u) & 2u) << 62, cosine) & inRange;
}

}  // namespace sine_lanes_detail

}  // namespace sp
