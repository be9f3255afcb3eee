#pragma once
// Correctly rounded float(sin(x)), float(cos(x)) and float(2^e) by GNU MPFR,
// the reference the exact-math functions are checked against.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sp::oracle {

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded to the nearest float, ties to even, subnormals and overflow
// as a float has them. Precision is chosen so that the last place of the
// result is the float's last place, then MPFR rounds once.
inline float roundedToFloat(MpfrFunction f, double x) {
  // Variables kept per thread: MPFR's allocation would cost as much as the
  // function itself.
  struct Variables {
    mpfr_t in, out, probe;
    Variables() {
      mpfr_init2(in, 53);
      mpfr_init2(out, 24);
      mpfr_init2(probe, 128);
    }
    ~Variables() {
      mpfr_clear(in);
      mpfr_clear(out);
      mpfr_clear(probe);
    }
  };
  thread_local Variables v;
  mpfr_set_d(v.in, x, MPFR_RNDN);
  mpfr_set_prec(v.out, 24);
  f(v.out, v.in, MPFR_RNDN);
  if (mpfr_nan_p(v.out)) return std::numeric_limits<float>::quiet_NaN();
  if (mpfr_zero_p(v.out) || mpfr_inf_p(v.out) || mpfr_get_exp(v.out) > -126) {
    // At least 2^-126 in magnitude (a value rounded up to 2^-126 from below
    // rounds to it as a float too): a normal float, or past the float range.
    return mpfr_get_flt(v.out, MPFR_RNDN);
  }
  // Below 2^-126: round once more, from the value, to the subnormal grid.
  f(v.probe, v.in, MPFR_RNDN);
  // probe in [2^(e-1), 2^e) in magnitude (the 128-bit rounding reaches 2^e
  // only for values so close to it that the float is 2^e either way).
  const long e = long(mpfr_get_exp(v.probe));
  if (e + 149 >= 1) {
    mpfr_set_prec(v.out, e + 149);
    f(v.out, v.in, MPFR_RNDN);
    return mpfr_get_flt(v.out, MPFR_RNDN);  // exact
  }
  // Below 2^-149: 2^-149 above the midpoint 2^-150, zero below (a value of
  // these functions is never exactly 2^-150 here).
  const int sign = mpfr_sgn(v.probe);
  mpfr_abs(v.probe, v.probe, MPFR_RNDN);
  const bool above = mpfr_cmp_ui_2exp(v.probe, 1, -150) > 0;
  return std::copysign(above ? 0x1p-149f : 0.0f, float(sign));
}

// Distance of f(x) from the nearest float midpoint, relative to |f(x)| (at
// 160 bits; for the hard-case search). Infinite for a zero or infinite f(x).
inline double midpointDistance(MpfrFunction f, double x) {
  mpfr_t in, v, m;
  mpfr_init2(in, 53);
  mpfr_set_d(in, x, MPFR_RNDN);
  mpfr_inits2(160, v, m, static_cast<mpfr_ptr>(nullptr));
  f(v, in, MPFR_RNDN);
  double d = std::numeric_limits<double>::infinity();
  if (mpfr_number_p(v) && !mpfr_zero_p(v)) {
    // Floats of the value's binade, |v| in [2^(e-1), 2^e), are multiples of
    // g = 2^(e - 24) (normal floats); the midpoints lie halfway between.
    const long e = long(mpfr_get_exp(v));
    mpfr_abs(m, v, MPFR_RNDN);
    mpfr_mul_2si(m, m, 24 - e, MPFR_RNDN);  // |v| / g, in [2^23, 2^24)
    mpfr_sub_d(m, m, 0.5, MPFR_RNDN);
    mpfr_rint(m, m, MPFR_RNDD);
    mpfr_add_d(m, m, 0.5, MPFR_RNDN);  // the midpoint below |v|, in units of g
    mpfr_mul_2si(m, m, e - 24, MPFR_RNDN);
    mpfr_abs(v, v, MPFR_RNDN);
    mpfr_sub(m, v, m, MPFR_RNDN);  // in [0, 2^(e-24))
    mpfr_t step;
    mpfr_init2(step, 160);
    mpfr_set_ui_2exp(step, 1, e - 24, MPFR_RNDN);
    mpfr_sub(step, step, m, MPFR_RNDN);  // distance to the midpoint above
    if (mpfr_cmp(step, m) < 0) mpfr_set(m, step, MPFR_RNDN);
    mpfr_div(m, m, v, MPFR_RNDN);
    d = mpfr_get_d(m, MPFR_RNDN);
    mpfr_clear(step);
  }
  mpfr_clears(in, v, m, static_cast<mpfr_ptr>(nullptr));
  return d;
}

inline float sinToFloat(double x) { return roundedToFloat(mpfr_sin, x); }

// Both at once (one reduction in MPFR): what sinToFloat and cosToFloat give.
inline void sinCosToFloat(double x, float& sine, float& cosine) {
  struct Variables {
    mpfr_t in, s, c;
    Variables() {
      mpfr_init2(in, 53);
      mpfr_init2(s, 24);
      mpfr_init2(c, 24);
    }
    ~Variables() {
      mpfr_clear(in);
      mpfr_clear(s);
      mpfr_clear(c);
    }
  };
  thread_local Variables v;
  mpfr_set_d(v.in, x, MPFR_RNDN);
  mpfr_sin_cos(v.s, v.c, v.in, MPFR_RNDN);
  // Only a sine can be small enough to need the subnormal rounding.
  const bool normal = mpfr_zero_p(v.s) || !mpfr_number_p(v.s) || mpfr_get_exp(v.s) > -126;
  sine = normal ? (mpfr_nan_p(v.s) ? std::numeric_limits<float>::quiet_NaN() : mpfr_get_flt(v.s, MPFR_RNDN))
                : roundedToFloat(mpfr_sin, x);
  cosine = mpfr_nan_p(v.c) ? std::numeric_limits<float>::quiet_NaN() : mpfr_get_flt(v.c, MPFR_RNDN);
}
inline float cosToFloat(double x) { return roundedToFloat(mpfr_cos, x); }
inline float exp2ToFloat(double e) { return roundedToFloat(mpfr_exp2, e); }

}  // namespace sp::oracle
