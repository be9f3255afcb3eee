#include "dsp/biquad.h"

#include "dsp/exact_math.h"
#include "dsp/sample_rate.h"

namespace sp {

void Biquad::setup(int type, float cutoff, float q) {
  const float w0 = float(double(cutoff) * double(BiquadTwoPi) / double(SampleRate));
  const SinCos sc = sinCosToFloat(double(w0));
  const double s = double(sc.sin), c = double(sc.cos);
  const float alpha = float(s / (double(q) * 2.0));
  const double al = double(alpha);

  float rb0, rb1, rb2;
  switch (type) {
    case LowPass:
      rb0 = float((1.0 - c) * 0.5);
      rb1 = float(1.0 - c);
      rb2 = float((1.0 - c) * 0.5);
      break;
    case HighPass:
      rb0 = float((1.0 + c) * 0.5);
      rb1 = float(-(1.0 + c));
      rb2 = float((1.0 + c) * 0.5);
      break;
    case BandPassSkirt:
      rb0 = float(s * 0.5);
      rb1 = 0.0f;
      rb2 = float(-s * 0.5);
      break;
    case BandPassPeak:
      rb0 = alpha;
      rb1 = 0.0f;
      rb2 = float(-al);
      break;
    case Notch:
      rb0 = 1.0f;
      rb1 = float(c * -2.0);
      rb2 = 1.0f;
      break;
    case AllPass:
      rb0 = float(1.0 - al);
      rb1 = float(c * -2.0);
      rb2 = float(1.0 + al);
      break;
    default:
      b0 = 1.0f;
      b1 = b2 = a1 = a2 = 0.0f;
      return;
  }
  const double a0 = double(float(1.0 + al));
  const float ra1 = float(c * -2.0);
  const float ra2 = float(1.0 - al);
  b0 = float(double(rb0) / a0);
  b1 = float(double(rb1) / a0);
  b2 = float(double(rb2) / a0);
  a1 = float(double(ra1) / a0);
  a2 = float(double(ra2) / a0);
}

}  // namespace sp
