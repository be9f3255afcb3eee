#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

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

namespace sine_detail {

// pi / 2 in two pieces; the first has 33 significant bits, so k times it is
// exact for k < 2^20.
inline constexpr double PiOver2Hi = 1.57079632673412561417e+00;
inline constexpr double PiOver2Lo = 6.07710050650619224932e-11;
inline constexpr double TwoOverPi = 6.36619772367581382433e-01;
// The reduction stays exact for |x| below 2^19 x pi / 2.
inline constexpr double ReducibleLimit = 823549.0;
// The approximation is within about 1e-15 of the true sine, and so is the
// library's; with a margin a thousand times wider the float rounding of the
// approximation is that of the library sine whenever both ends of the margin
// round alike.
inline constexpr double Margin = 0x1p-40;

// Minimax polynomials for sin and cos on [-pi/4, pi/4], relative error below 2^-58.
inline double sinKernel(double y) {
  const double z = y * y;
  return y + y * z * (-1.66666666666666324348e-01 +
                      z * (8.33333333332248946124e-03 +
                           z * (-1.98412698298579493134e-04 +
                                z * (2.75573137070700676789e-06 +
                                     z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
}

inline double cosKernel(double y) {
  const double z = y * y;
  return 1.0 - 0.5 * z +
         z * z * (4.16666666666666019037e-02 +
                  z * (-1.38888888888741095749e-03 +
                       z * (2.48015872894767294178e-05 +
                            z * (-2.75573143513906633035e-07 +
                                 z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
}

}  // namespace sine_detail

// float(std::sin(x)) by the library.
float librarySineToFloat(double x);

// float(std::sin(x)), bit for bit, mostly without the library call: the
// polynomial decides where its float rounding is unambiguous, the library
// sine decides the rest (and arguments beyond the reducible range).
inline float sineToFloat(double x) {
  using namespace sine_detail;
  if (!(std::fabs(x) < ReducibleLimit)) return librarySineToFloat(x);
  // Quadrant k (x x 2 / pi rounded to the nearest integer) and the rest y,
  // |y| <= pi / 4. The quadrant changes from call to call: select by masks.
  const double k = (x * TwoOverPi + 0x1.8p52) - 0x1.8p52;
  const double y = (x - k * PiOver2Hi) - k * PiOver2Lo;
  const int64_t q = int64_t(k);
  double s = (q & 1) != 0 ? cosKernel(y) : sinKernel(y);
  s = (q & 2) != 0 ? -s : s;
  const float low = float(s - Margin);
  if (low == float(s + Margin)) return low;
  return librarySineToFloat(x);
}

// sin(p x 6.28): the cycle spans 2 x single-precision 3.14 radians, not 2 pi;
// p at full double precision.
inline float oscSine(double p) { return sineToFloat(p * OscillatorPi * 2.0); }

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
