#pragma once
#include "dsp/lanes/lanes.h"

namespace sp {

// The biquad's response types (Biquad::Type names them).
enum BiquadType : int {
  BiquadLowPass = 1,
  BiquadHighPass,
  BiquadBandPassSkirt,
  BiquadBandPassPeak,
  BiquadNotch,
  BiquadAllPass
};

// A biquad's coefficients, each a float's value: feed-forward b0..b2 and
// feedback a1, a2, all divided by a0.
template <typename L>
struct BiquadTaps {
  typename L::Doubles b0, b1, b2, a1, a2;
};

// A biquad's history, each a float's value: last and second-last input and
// output.
template <typename L>
struct BiquadHistory {
  typename L::Doubles x1, x2, y1, y2;
};

// One step of the direct form I on input x (a float's value): y =
// float(((b1 x1 + b0 x) + b2 x2) - a1 y1 - a2 y2); the history moves on.
// Returns y (a float's value).
template <typename L>
SONGPLAYER_LANE typename L::Doubles biquadStep(const BiquadTaps<L>& t, BiquadHistory<L>& h, typename L::Doubles x) {
  const typename L::Doubles y = L::roundToFloat(((t.b1 * h.x1 + t.b0 * x) + t.b2 * h.x2) - t.a1 * h.y1 - t.a2 * h.y2);
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

// A biquad's coefficients as a set-up stores them: floats, each lane's
// b0..b2, a1, a2 divided by a0.
template <typename L>
struct BiquadTapFloats {
  typename L::Singles b0, b1, b2, a1, a2;
};

// The coefficients of response `type` (1..6) from the sine s and cosine c of
// the angle and twoQ = double(q) x 2, q > 0, rounded to float where the
// audio-EQ-cookbook forms are: alpha = float(s / twoQ), the numerators, a0 =
// float(1 + alpha), a1 = float(-2 c), a2 = float(1 - alpha), then each
// divided by a0 and rounded, every step in double. A step that is one
// operation on floats is taken in float: rounding the double result of one
// operation on float operands to float gives the float operation's result
// (53 >= 2 x 24 + 2), so the bits are those of the double form.
template <typename L>
SONGPLAYER_LANE BiquadTapFloats<L> biquadCoefficients(int type, typename L::Singles s, typename L::Singles c, double twoQ) {
  using S = typename L::Singles;
  const S alpha = L::toSingles(L::widen(s) / twoQ);
  const S zero{}, one = zero + 1.0f;
  S rb0, rb1, rb2;
  switch (type) {
    case BiquadLowPass:
      rb0 = L::toSingles((1.0 - L::widen(c)) * 0.5);
      rb1 = 1.0f - c;
      rb2 = rb0;
      break;
    case BiquadHighPass:
      rb0 = L::toSingles((1.0 + L::widen(c)) * 0.5);
      rb1 = -(1.0f + c);
      rb2 = rb0;
      break;
    case BiquadBandPassSkirt:
      rb0 = s * 0.5f;
      rb1 = zero;
      rb2 = -s * 0.5f;
      break;
    case BiquadBandPassPeak:
      rb0 = alpha;
      rb1 = zero;
      rb2 = -alpha;
      break;
    case BiquadNotch:
      rb0 = one;
      rb1 = c * -2.0f;
      rb2 = one;
      break;
    default:  // BiquadAllPass
      rb0 = 1.0f - alpha;
      rb1 = c * -2.0f;
      rb2 = 1.0f + alpha;
      break;
  }
  const S a0 = 1.0f + alpha;
  const S ra1 = c * -2.0f;
  const S ra2 = 1.0f - alpha;
  return {rb0 / a0, rb1 / a0, rb2 / a0, ra1 / a0, ra2 / a0};
}

}  // namespace sp
