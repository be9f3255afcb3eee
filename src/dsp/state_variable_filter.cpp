#include "dsp/state_variable_filter.h"

#include "dsp/exact_math.h"
#include "dsp/tables.h"

namespace sp {

void StateVariableFilter::setCoefficients(float frequency, float resonance) {
  const float p = float(double(SvfFrequencyScale) * double(frequency));
  const float s = sinToFloat(double(p));
  frequencyCoefficient_ = float(double(s) + DenormalOffset);
  const float q = float(1.0 - double(resonance));
  dampingCoefficient_ = float(double(q) + DenormalOffset);
}

float StateVariableFilter::process(float x, int selector) {
  if (selector < SvfOutput::LowPass || selector > SvfOutput::Notch) return x;
  const double f = double(frequencyCoefficient_);
  const double q = double(dampingCoefficient_);
  low_ = float(double(float(double(low_) + f * double(band_))) + DenormalOffset);
  const double input = double(float(double(x) + DenormalOffset));
  // The new low and the old band.
  high_ = float(double(float(input * q - double(low_) - q * double(band_))) + DenormalOffset);
  band_ = float(double(float(double(band_) + f * double(high_))) + DenormalOffset);
  notch_ = float(double(float(double(high_) + double(low_))) + DenormalOffset);
  switch (selector) {
    case SvfOutput::LowPass: return low_;
    case SvfOutput::HighPass: return high_;
    case SvfOutput::BandPass: return band_;
    default: return notch_;
  }
}

}  // namespace sp
