#include "dsp/lfo.h"

#include <cmath>

#include "dsp/sample_rate.h"

namespace sp {

void Lfo::setRate(int rate) { step = double(rate) / 255.0 / double(SampleRate) * 32.0; }

float Lfo::next() {
  const double old = phase;
  phase = step + old;
  const float s = float(std::sin(double(float(old))));
  return float((double(s) + 1.0) * 0.5);
}

}  // namespace sp
