// The song position the monitor line shows: plain arithmetic, built with or
// without playback (the tests check it everywhere).
#include <algorithm>
#include <climits>

#include "app/live_playback.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr long long MsPerSecond = 1000;

long long framesToMs(long long frames) { return frames * MsPerSecond / SampleRate; }

}  // namespace

int songPositionMs(int clockMs, long long streamStartFrame, long long songStartFrame) {
  const long long ms = clockMs - framesToMs(streamStartFrame) + framesToMs(songStartFrame);
  return int(std::clamp(ms, 0LL, (long long)INT_MAX));
}

}  // namespace sp
