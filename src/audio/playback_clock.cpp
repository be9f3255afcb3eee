#include "audio/playback_clock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "dsp/sample_rate.h"

namespace sp {

namespace {

// How far the timer may drift from the audio position before it is pulled onto it.
constexpr long long MaxDriftMs = 500;

}  // namespace

MonotonicCounter steadyCounter() {
  using Clock = std::chrono::steady_clock;
  static_assert(Clock::period::num == 1);
  return {[] { return int64_t(Clock::now().time_since_epoch().count()); }, int64_t(Clock::period::den)};
}

int audioPositionMs(long long frames) {
  // Frames per millisecond, 44.1 as a float.
  constexpr float FramesPerMs = float(SampleRate) / 1000.0f;
  static_assert(FramesPerMs == 44.1f);
  const double ms = std::nearbyint(double(frames) / double(FramesPerMs));
  return ms > 0 ? int(ms) : 0;
}

int PlaybackClock::playbackPositionMs() {
  // The stream frame being heard; while a fill moves the counters the
  // distance to the play cursor is left out.
  const int a = audioPositionMs(heardStreamFrame(state_, buffer_));
  if (a == 0) return 0;

  const int64_t now = counter_.read();
  const int64_t delta = now - lastCounter_;
  lastCounter_ = now;
  if (!paused_) elapsedSeconds_ = elapsedSeconds_ + double(delta) / double(counter_.frequency);
  // The timer starts the latency (2000 ms for the whole buffer) before the
  // stream's first frame is heard.
  const double leadInMs = double(state_.latencyFrames) * 1000.0 / double(SampleRate);
  double t = std::nearbyint(elapsedSeconds_ * 1000.0 - leadInMs + double(clockCorrection_));
  if (t < 0) t = 0;
  const long long timer = (long long)t;
  if (std::llabs(timer - a) > MaxDriftMs) clockCorrection_ += int(a - timer);
  return int(timer);
}

}  // namespace sp
