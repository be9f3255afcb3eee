#pragma once
#include <cstdint>
#include <functional>

#include "audio/sound_buffer.h"
#include "audio/stream_state.h"

namespace sp {

// A monotonic high-resolution counter: its reading and its ticks per second.
struct MonotonicCounter {
  std::function<int64_t()> read;
  int64_t frequency = 1;
};

// The steady clock in nanoseconds.
MonotonicCounter steadyCounter();

// The audio position in ms for a song frame f: f / 44.1 (44.1 as a float),
// rounded to nearest, ties to even; 0 for f <= 22.
int audioPositionMs(long long frames);

// The stream's position for the display: a smooth timer position, pulled
// onto the audio position (stream counters plus the play cursor,
// heardStreamFrame) whenever the two are more than 500 ms apart. Main
// thread only.
class PlaybackClock {
 public:
  PlaybackClock(StreamState& state, const SoundBuffer& buffer, MonotonicCounter counter = steadyCounter())
      : state_(state), buffer_(buffer), counter_(std::move(counter)) {}

  // Takes the starting counter value; called when the stream starts, the
  // stream's latency (two seconds by default) before its first frame is heard.
  void start() { lastCounter_ = counter_.read(); }

  // While paused the timer stands still: the time until the next call after
  // the pause ends is not counted.
  void setPaused(bool paused) { paused_ = paused; }

  // The position in ms, never negative. 0 during the lead-in, without
  // reading the timer.
  int playbackPositionMs();

  int64_t lastCounter() const { return lastCounter_; }
  double elapsedSeconds() const { return elapsedSeconds_; }
  int clockCorrection() const { return clockCorrection_; }

 private:
  StreamState& state_;
  const SoundBuffer& buffer_;
  MonotonicCounter counter_;
  int64_t lastCounter_ = 0;
  double elapsedSeconds_ = 0.0;  // timer seconds since start, as of the latest update
  int clockCorrection_ = 0;      // ms added to the timer position
  bool paused_ = false;
};

}  // namespace sp
