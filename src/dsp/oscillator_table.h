#pragma once
#include <cmath>
#include <cstdint>

#include "dsp/exact_math.h"
#include "dsp/tables.h"

namespace sp {

// The polyphonic voice's waveforms, indexed by the waveform byte. Phases are
// in cycles (one saw cycle is 1.0) and never wrapped.
enum OscillatorWave { OscSilence = 0, OscSine = 1, OscSaw = 2, OscSquare = 3, OscNoise = 4, OscTriangle = 5 };
inline constexpr int OscillatorWaveCount = 6;

// floor(a) for 0 <= a < 2^52, without a library call or a branch.
inline double floorNonNegative(double a) {
  const double r = (a + 0x1p52) - 0x1p52;  // a rounded to the nearest integer
  return r > a ? r - 1.0 : r;
}

// fmod(x, 1.0), exactly (the fraction keeps the sign of x). Finite x only.
inline double phaseFraction(double x) {
  const double a = std::fabs(x);
  double d = a - floorNonNegative(a);
  d = a < 0x1p52 ? d : 0.0;  // larger doubles are whole numbers
  return std::copysign(d, x);
}

// fmod(x, 2.0), exactly. Finite x only.
inline double phaseModTwo(double x) {
  const double a = std::fabs(x);
  double d = a - 2.0 * floorNonNegative(a * 0.5);
  d = a < 0x1p53 ? d : 0.0;  // larger doubles are even numbers
  return std::copysign(d, x);
}

// sin(p x 6.28): the cycle spans 2 x single-precision 3.14 radians, not 2 pi;
// p at full double precision.
inline float oscSine(double p) { return sinToFloat(p * OscillatorPi * 2.0); }

// -0.5..0.5 over one cycle, from the phase rounded to float.
inline float oscSaw(double p) {
  const float r = float(phaseFraction(double(float(p))));
  return float(double(r) - 0.5);
}

// +1 for the first half of the cycle, -1 for the second.
inline float oscSquare(double p) {
  const float r = float(phaseFraction(double(float(p))));
  return r < 0.5f ? 1.0f : -1.0f;
}

// -1..1 from one random number 0..32767.
inline float oscNoise(int k) { return float(double(k) / 16383.5 - 1.0); }

// -1..1, one cycle per 2.0 of phase, from the phase rounded to float.
inline float oscTriangle(double p) {
  float a = float(phaseModTwo(double(float(p))));
  if (a > 1.0f) a = float(2.0 - double(a));
  return float((double(a) - 0.5) * 2.0);
}

}  // namespace sp
