#pragma once

#include "machines/effects/comb.h"

namespace sp {

// The reverb's factors for one block, each already rounded as the reverb
// defines it: dry and wet levels, comb feedback, blend and keep = 1 - blend.
struct ReverbFactors {
  double dry = 0.0;
  double wet = 0.0;
  double feedback = 0.0;
  double blend = 0.0;
  double keep = 1.0;
};

// The most frames one run may hold: half the shortest comb (each frame puts
// two samples through every comb), so no comb reads within a run a value
// the run has written.
inline constexpr int ReverbRunFrames = 558;

// The largest input magnitude a run takes: with it, no comb line, comb
// output or sum can reach infinity (the lines stay below about 50 times the
// largest input, the feedback being at most 0.979), so no not-a-number can
// arise, and the order of a lane's operands cannot show in a not-a-number's
// bits.
inline constexpr float ReverbRunInputLimit = 1e30f;

// `frames` (1..ReverbRunFrames) interleaved frames of `buffer` through the
// eight combs `combs` in place, as the reverb does frame by frame: each comb
// over the whole run, then per sample the eight outputs summed in comb order
// and mixed with the dry input (samples in vector lanes, each lane doing its
// sample's float operations in order). Quiet not-a-number inputs count as 0.
// Returns false, leaving buffer and combs untouched, when an input is not a
// finite number within +-ReverbRunInputLimit (and combs holding only values
// from such runs are assumed). Runs on the widest vector unit the processor
// has.
bool reverbRun(Comb* combs, float* buffer, int frames, const ReverbFactors& factors);

// The same on the baseline instruction set, whatever the processor has.
bool reverbRunBaseline(Comb* combs, float* buffer, int frames, const ReverbFactors& factors);

}  // namespace sp
