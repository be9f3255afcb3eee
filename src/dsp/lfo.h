#pragma once

#include "dsp/state_archive.h"

namespace sp {

// Sine low-frequency oscillator with output in 0..1. The phase (radians,
// double) is never wrapped: it grows for the whole life of its owner.
struct Lfo {
  double phase = 0.0;  // radians
  double step = 0.0;   // radians per sample

  // Back to phase 0; the rate stays.
  void reset() { phase = 0.0; }

  // Rate byte 0..255: rate / 255 x 32 radians per second (0 stops, 255 is 5.093 Hz).
  void setRate(int rate);

  // Value for the current sample (0..1), taken at the phase before the step.
  float next();

  // The next `frames` values (1..64), as next() would give them one by one:
  // the sines in vector lanes (sine_lanes.h), one for a run of equal phases.
  void nextRun(float* out, int frames);

  // Moves the phase on by `frames` samples in one step.
  void skip(int frames) { phase = double(frames) * step + phase; }

  void exchangeState(StateArchive& archive) { archive.fields(phase, step); }
};

}  // namespace sp
