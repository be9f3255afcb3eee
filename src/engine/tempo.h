#pragma once

namespace sp {

// Frames per tick for a tempo: 2646000 / (bpm x ticks per beat), truncated.
inline int samplesPerTickFor(int beatsPerMinute, int ticksPerBeat) { return 2646000 / (beatsPerMinute * ticksPerBeat); }

}  // namespace sp
