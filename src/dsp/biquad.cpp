/*
 * Computes a Biquad's coefficients: the cutoff becomes an angle per sample at SampleRate, rounded
 * to float, and biquadCoefficients applies the response's formulas.
 */
#include "dsp/biquad.h"

#include "dsp/exact_math.h"
#include "dsp/sample_rate.h"

namespace sp {

void Biquad::setup(int type, float cutoff, float q) {
  if (type < LowPass || type > AllPass) {
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
    return;
  }
  const float w0 = float(double(cutoff) * double(BiquadTwoPi) / double(SampleRate));
  const SinCos sc = sinCosToFloat(double(w0));
  setTaps(biquadCoefficients<ScalarLanes>(type, sc.sin, sc.cos, double(q) * 2.0));
}

}  // namespace sp
