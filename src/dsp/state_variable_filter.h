#pragma once
#include "dsp/sample_rate.h"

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

  // One step on input sample `x`, returning the output `selector` names
  // (SvfOutput 1..4). Selector 0 (and any value outside 1..4) returns `x`
  // without stepping the filter.
  float process(float x, int selector);

  float frequencyCoefficient() const { return frequencyCoefficient_; }
  float dampingCoefficient() const { return dampingCoefficient_; }
  float low() const { return low_; }
  float high() const { return high_; }
  float band() const { return band_; }
  float notch() const { return notch_; }

 private:
  float frequencyCoefficient_ = 0.0f;  // F
  float dampingCoefficient_ = 0.0f;    // Q
  float low_ = 0.0f;
  float high_ = 0.0f;
  float band_ = 0.0f;
  float notch_ = 0.0f;
};

}  // namespace sp
