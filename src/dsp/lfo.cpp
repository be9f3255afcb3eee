/*
 * Advances the LFO's unwrapped phase and maps each sine to 0..1. nextRun matches next() value for
 * value, but batches the sines.
 */
#include "dsp/lfo.h"

#include "dsp/exact_math.h"

#include "dsp/lanes/sine_lanes.h"
#include "dsp/sample_rate.h"

namespace sp {

void Lfo::setRate(int rate) { step = double(rate) / 255.0 / double(SampleRate) * 32.0; }

float Lfo::next() {
  const double old = phase;
  phase = step + old;
  // The sine uses the phase from before the step, rounded to float.
  const float s = sinToFloat(double(float(old)));
  return float((double(s) + 1.0) * 0.5);
}

void Lfo::nextRun(float* out, int frames) {
  constexpr int MaxRun = 64;
  if (frames <= 0) return;
  double arguments[MaxRun] = {};
  for (int i = 0; i < frames; ++i) {
    const double old = phase;
    phase = step + old;
    arguments[i] = double(float(old));
  }
  // A stopped LFO (rate 0) repeats its argument: one sine does.
  if (step == 0.0) {
    // Step 0 makes every argument equal, so one sine serves the run.
    const float value = float((double(sinToFloat(arguments[0])) + 1.0) * 0.5);
    for (int i = 0; i < frames; ++i) out[i] = value;
    return;
  }
  // `out` holds the raw sines until the loop below maps them to 0..1 in place.
  sinToFloatLanes(arguments, out, frames);
  for (int i = 0; i < frames; ++i) out[i] = float((double(out[i]) + 1.0) * 0.5);
}

}  // namespace sp
