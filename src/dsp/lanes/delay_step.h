#pragma once
#include "dsp/lanes/lanes.h"
#include "dsp/tables.h"

namespace sp {

// One channel of a feedback delay for a block: levels byte/255 kept in double,
// and the line's length in frames.
struct DelayChannel {
  double dry, wet, feedback;
  int length;
};

// What one sample does in a delay line: its output and the value stored back
// into the line, as floats.
template <typename L>
struct DelayOutput {
  typename L::Singles out, stored;
};

// One sample x through a channel whose line holds `delayed` at the position:
// out = float(float(x dry + delayed wet) + DenormalOffset), stored =
// float(float(x + delayed feedback) + DenormalOffset). The offset is added in
// float, which gives the bits of adding it in double and rounding
// (DenormalOffsetSingle).
template <typename L>
SONGPLAYER_LANE DelayOutput<L> delayStep(typename L::Doubles x, typename L::Doubles delayed, const DelayChannel& c) {
  return {L::toSingles(x * c.dry + delayed * c.wet) + DenormalOffsetSingle,
          L::toSingles(x + delayed * c.feedback) + DenormalOffsetSingle};
}

// Frames [0, frames) of interleaved stereo `buffer` in place through the left
// and right lines from `lineLeft` and `lineRight` on, a stretch in which
// neither line wraps (each position is read, then written, once): the frames
// do not depend on each other and go in vector lanes (delayStep). Every input
// must be finite: then no operation meets two not-a-numbers (whose order
// would decide which is kept).
void delayStretch(float* buffer, int frames, const DelayChannel& left, float* lineLeft, const DelayChannel& right,
                  float* lineRight);

}  // namespace sp
