#pragma once
#include "dsp/lanes/biquad_step.h"

#include "dsp/state_archive.h"

namespace sp {

// 2 pi rounded to float: the biquad's radians per cycle.
inline constexpr float BiquadTwoPi = 6.2831855f;

// Second-order recursive filter in direct form I at 44100 Hz with the six
// audio-EQ-cookbook responses. Set-up and processing are separate: a set-up
// computes new coefficients and leaves the history alone, so the cutoff can
// move at every sample.
struct Biquad {
  enum Type {
    LowPass = BiquadLowPass,
    HighPass = BiquadHighPass,
    BandPassSkirt = BiquadBandPassSkirt,
    BandPassPeak = BiquadBandPassPeak,
    Notch = BiquadNotch,
    AllPass = BiquadAllPass
  };

  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;  // feed-forward, divided by a0
  float a1 = 0.0f, a2 = 0.0f;             // feedback, divided by a0
  float y1 = 0.0f, y2 = 0.0f;             // last and second-last output
  float x1 = 0.0f, x2 = 0.0f;             // last and second-last input

  // Clears coefficients and history.
  void clear() { *this = Biquad{}; }

  // New coefficients for `type` (1..6), `cutoff` in Hz (0..22050) and `q` > 0.
  // Another type gives a pass-through (b0 = 1, everything else 0).
  void setup(int type, float cutoff, float q);

  // Takes the coefficients of `other`, history untouched.
  void copyCoefficients(const Biquad& other) {
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
  }

  // Filters one sample with the stored coefficients and updates the history
  // (biquadStep).
  float process(float x) {
    BiquadHistory<ScalarLanes> h{double(x1), double(x2), double(y1), double(y2)};
    const double y = biquadStep(taps(), h, double(x));
    x1 = float(h.x1);
    x2 = float(h.x2);
    y1 = float(h.y1);
    y2 = float(h.y2);
    return float(y);
  }

  // The coefficients, widened.
  BiquadTaps<ScalarLanes> taps() const { return {double(b0), double(b1), double(b2), double(a1), double(a2)}; }
  // Takes the coefficients `t`.
  void setTaps(const BiquadTapFloats<ScalarLanes>& t) {
    b0 = t.b0;
    b1 = t.b1;
    b2 = t.b2;
    a1 = t.a1;
    a2 = t.a2;
  }

  void exchangeState(StateArchive& archive) { archive.fields(b0, b1, b2, a1, a2, y1, y2, x1, x2); }
};

}  // namespace sp
