#include "dsp/lfo.h"

#include "dsp/exact_math.h"

#include "dsp/sample_rate.h"

namespace sp {

void Lfo::setRate(int rate) { step = double(rate) / 255.0 / double(SampleRate) * 32.0; }

float Lfo::next() {
  const double old = phase;
  phase = step + old;
  const float s = sinToFloat(double(float(old)));
  return float((double(s) + 1.0) * 0.5);
}

}  // namespace sp
