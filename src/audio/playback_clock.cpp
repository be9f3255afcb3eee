#include "audio/playback_clock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace sp {

MonotonicCounter steadyCounter() {
  using Clock = std::chrono::steady_clock;
  static_assert(Clock::period::num == 1);
  return {[] { return int64_t(Clock::now().time_since_epoch().count()); }, int64_t(Clock::period::den)};
}

int audioPositionMs(long long frames) {
  const double ms = std::nearbyint(double(frames) / double(44.1f));
  return ms > 0 ? int(ms) : 0;
}

int PlaybackClock::playbackPositionMs() {
  // The song frame being heard; while a fill moves the counters the distance
  // to the play cursor is left out.
  long long f = state_.framesWritten.load();
  if (state_.fillActive.load() == 0) f += freeFrames(state_, buffer_, state_.writeCursor.load());
  const int a = audioPositionMs(f);
  if (a == 0) return 0;

  const int64_t now = counter_.read();
  const int64_t delta = now - lastCounter_;
  lastCounter_ = now;
  elapsedSeconds_ = elapsedSeconds_ + double(delta) / double(counter_.frequency);
  double t = std::nearbyint(elapsedSeconds_ * 1000.0 - 2000.0 + double(clockCorrection_));
  if (t < 0) t = 0;
  const long long timer = (long long)t;
  if (std::llabs(timer - a) > 500) clockCorrection_ += int(a - timer);
  return int(timer);
}

}  // namespace sp
