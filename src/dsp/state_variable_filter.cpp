/*
 * Derives the filter's two coefficients from frequency and resonance, and steps one sample through
 * svfStep on a copy of the state.
 */
#include "dsp/state_variable_filter.h"

#include "dsp/exact_math.h"
#include "dsp/tables.h"

namespace sp {

void StateVariableFilter::setCoefficients(float frequency, float resonance) {
  // Frequency 44100 gives p near pi/2 and s near 1; frequency 0 gives s = 0, stored as the
  // denormal offset.
  const float p = float(double(SvfFrequencyScale) * double(frequency));
  const float s = sinToFloat(double(p));
  frequencyCoefficient_ = float(double(s) + DenormalOffset);
  const float q = float(1.0 - double(resonance));
  dampingCoefficient_ = float(double(q) + DenormalOffset);
}

float StateVariableFilter::process(float x, int selector) {
  if (selector < SvfOutput::LowPass || selector > SvfOutput::Notch) return x;
  SvfValues v = values();
  const float y = svfStep(v, x, selector);
  setStates(v);
  return y;
}

}  // namespace sp
