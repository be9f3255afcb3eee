#pragma once
#include <cstddef>

#include "dsp/denormal_offset.h"
#include "dsp/sample_rate.h"
#include "dsp/state_archive.h"

namespace sp {

// Output selectors of StateVariableFilter::process (plain ints: machines pass
// their mode byte straight through).
struct SvfOutput {
  enum : int { Input = 0, LowPass = 1, HighPass = 2, BandPass = 3, Notch = 4 };
};

// Pi rounded to float, the state-variable filter's pi.
inline constexpr float SvfPi = 3.14159265358979323846f;
// pi/88200 in single precision (float pi divided by twice the sample rate,
// rounded): maps a frequency argument 0..44100 onto 0..pi/2.
inline constexpr float SvfFrequencyScale = float(double(SvfPi) / (2.0 * SampleRate));

// A filter's coefficients (widened) and states, as values: a run of steps
// keeps them in registers (StateVariableFilter::values, setStates, svfStep).
struct SvfValues {
  double f, q;
  float low, high, band, notch;
};

// Two-pole state-variable filter (Chamberlin form): one state update gives
// low-pass, high-pass, band-pass and notch outputs. Arithmetic is double,
// every stored value is rounded to float; DenormalOffset is added after each
// state update and to the input so that silent states never go denormal.
class StateVariableFilter {
 public:
  // Clears the states; the coefficients start at 0 until setCoefficients.
  StateVariableFilter() { reset(); }

  // Sets low, high and band to 0 (notch and the coefficients stay).
  void reset() {
    low_ = 0.0f;
    high_ = 0.0f;
    band_ = 0.0f;
  }

  // frequency: 0..44100 (F = sin(pi x frequency / 88200)); resonance: 0..1,
  // 0 most damped (Q = 1 - resonance). The states are left as they are.
  void setCoefficients(float frequency, float resonance);

  // Takes the coefficients of `other` as they stand (no recomputation).
  void copyCoefficients(const StateVariableFilter& other) {
    frequencyCoefficient_ = other.frequencyCoefficient_;
    dampingCoefficient_ = other.dampingCoefficient_;
  }

  // One step on input sample `x` (svfStep), returning the output `selector`
  // names (SvfOutput 1..4). Selector 0 (and any value outside 1..4) returns
  // `x` without stepping the filter.
  float process(float x, int selector);

  // The coefficients and states, for svfStep.
  SvfValues values() const {
    return {double(frequencyCoefficient_), double(dampingCoefficient_), low_, high_, band_, notch_};
  }
  // Takes the states back from `v` after a run of svfStep (the coefficients stay).
  void setStates(const SvfValues& v) {
    low_ = v.low;
    high_ = v.high;
    band_ = v.band;
    notch_ = v.notch;
  }

  float frequencyCoefficient() const { return frequencyCoefficient_; }
  float dampingCoefficient() const { return dampingCoefficient_; }
  float low() const { return low_; }
  float high() const { return high_; }
  float band() const { return band_; }
  float notch() const { return notch_; }

  void exchangeState(StateArchive& archive) {
    archive.fields(frequencyCoefficient_, dampingCoefficient_, low_, high_, band_, notch_);
  }

 private:
  float frequencyCoefficient_ = 0.0f;  // F
  float dampingCoefficient_ = 0.0f;    // Q
  float low_ = 0.0f;
  float high_ = 0.0f;
  float band_ = 0.0f;
  float notch_ = 0.0f;
};

// One step of the filter on the values `v` for a selector 1..4 (any other
// gives the notch): the low, high, band and notch states in this order, each
// rounded to float and offset by DenormalOffset (addDenormalOffset), the
// input offset likewise. Inline in a run of steps it gives process()'s bits
// as long as neither the input nor a state is a not-a-number (svfRunnable):
// a not-a-number it makes itself (from infinities) is the processor's default
// one whichever operand order the compiler picks, but of two different ones
// met in one operation, which is kept depends on that order, so a block with
// one goes through process().
inline float svfStep(SvfValues& v, float x, int selector) {
  v.low = addDenormalOffset(float(double(v.low) + v.f * double(v.band)));
  const double input = double(addDenormalOffset(x));
  v.high = addDenormalOffset(float(input * v.q - double(v.low) - v.q * double(v.band)));
  v.band = addDenormalOffset(float(double(v.band) + v.f * double(v.high)));
  v.notch = addDenormalOffset(float(double(v.high) + double(v.low)));
  switch (selector) {
    case SvfOutput::LowPass: return v.low;
    case SvfOutput::HighPass: return v.high;
    case SvfOutput::BandPass: return v.band;
    default: return v.notch;
  }
}

// Whether svfStep gives process()'s bits for the `count` inputs `x` from the
// states in `v`: no not-a-number among them.
inline bool svfRunnable(const SvfValues& v, const float* x, size_t count) {
  bool nan = v.low != v.low || v.high != v.high || v.band != v.band || v.notch != v.notch;
  for (size_t i = 0; i < count; ++i) nan |= x[i] != x[i];
  return !nan;
}

}  // namespace sp
