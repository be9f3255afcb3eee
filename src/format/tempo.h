#pragma once
#include "dsp/sample_rate.h"

namespace sp {

// Frames in a minute: 2646000.
inline constexpr int FramesPerMinute = SampleRate * 60;

// Frames per tick for a tempo: 2646000 / (beats per minute x ticks per beat),
// truncated.
inline int samplesPerTickFor(int beatsPerMinute, int ticksPerBeat) {
  return FramesPerMinute / (beatsPerMinute * ticksPerBeat);
}

}  // namespace sp
