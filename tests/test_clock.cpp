// The playback clock: audio position from the stream counters and the play
// cursor, timer position from a counter the test sets, and the corrections.
#include <gtest/gtest.h>

#include <memory>

#include "audio/playback_clock.h"
#include "audio/stream_state.h"
#include "test_stream_fakes.h"

namespace sp {
namespace {

using test::FakeSoundBuffer;

TEST(AudioPosition, FramesToMillisecondsAtFloat44Point1) {
  const std::pair<long long, int> cases[] = {
      {88200, 2000}, {44, 1}, {22, 0}, {23, 1}, {0, 0}, {-88200, 0}, {441, 10}, {66, 1}, {1000000, 22676},
  };
  for (auto [frames, ms] : cases) EXPECT_EQ(audioPositionMs(frames), ms) << frames << " frames";
}

class Clock : public ::testing::Test {
 protected:
  static constexpr int64_t Frequency = 1000000;  // counter in microseconds

  Clock() : clock(state, buffer, MonotonicCounter{[this] { return now; }, Frequency}) {}

  // Sets the song frame being heard: framesWritten plus the free distance.
  void setAudioFrame(long long framesWritten, uint32_t freeDistance) {
    state.framesWritten = framesWritten;
    state.writeCursor = 1000;
    buffer.setPlayFrame(1000 + freeDistance);
  }
  void setTimerSeconds(double seconds) { now = start + int64_t(seconds * Frequency); }

  StreamState state;
  FakeSoundBuffer buffer;
  int64_t start = 5000000;
  int64_t now = start;
  PlaybackClock clock;
};

TEST_F(Clock, LeadInReturnsZeroWithoutTouchingTheTimer) {
  clock.start();
  EXPECT_EQ(clock.lastCounter(), start);
  for (int f : {-88200, -1, 0, 22}) {
    setAudioFrame(f, 0);
    setTimerSeconds(3.0);
    EXPECT_EQ(clock.playbackPositionMs(), 0) << f;
    EXPECT_EQ(clock.lastCounter(), start);
    EXPECT_EQ(clock.elapsedSeconds(), 0.0);
    EXPECT_EQ(clock.clockCorrection(), 0);
  }
  // The free distance counts: 10 frames written, 34 free: f = 44, 1 ms.
  setAudioFrame(10, 34);
  setTimerSeconds(2.0);
  EXPECT_EQ(clock.playbackPositionMs(), 0);  // timer 0 ms, 1 ms apart: no correction
  EXPECT_EQ(clock.lastCounter(), now);
  EXPECT_EQ(clock.elapsedSeconds(), 2.0);
}

TEST_F(Clock, FourHundredMillisecondsApartStaySixHundredAreCorrected) {
  clock.start();
  // Audio at 2000 ms (f = 88200), timer at 2400 ms: no correction.
  setAudioFrame(88000, 200);
  setTimerSeconds(4.4);
  EXPECT_EQ(clock.playbackPositionMs(), 2400);
  EXPECT_EQ(clock.clockCorrection(), 0);
  EXPECT_EQ(clock.playbackPositionMs(), 2400);

  // Timer at 2600 ms against the same audio position: corrected by -600 ms,
  // effective from the next call on.
  setTimerSeconds(4.6);
  EXPECT_EQ(clock.playbackPositionMs(), 2600);
  EXPECT_EQ(clock.clockCorrection(), -600);
  EXPECT_EQ(clock.playbackPositionMs(), 2000);
  setTimerSeconds(4.7);
  EXPECT_EQ(clock.playbackPositionMs(), 2100);
  EXPECT_NEAR(clock.elapsedSeconds(), 4.7, 1e-12);
}

TEST_F(Clock, TimerBelowZeroReturnsZeroAndIsComparedAsZero) {
  clock.start();
  // Right after the lead-in by the counters, but the timer says 1.5 s: -500 ms.
  setAudioFrame(26460, 0);  // 600 ms
  setTimerSeconds(1.5);
  EXPECT_EQ(clock.playbackPositionMs(), 0);
  EXPECT_EQ(clock.clockCorrection(), 600);  // |0 - 600| > 500
  setTimerSeconds(2.0);
  EXPECT_EQ(clock.playbackPositionMs(), 600);
}

TEST_F(Clock, AStalledStreamPullsTheTimerBackOnceMoreThan500MsBehind) {
  clock.start();
  setAudioFrame(44100, 0);  // 1000 ms, and the stream stops moving
  for (int ms = 3000; ms <= 3500; ms += 100) {
    setTimerSeconds(ms / 1000.0);
    EXPECT_EQ(clock.playbackPositionMs(), ms - 2000);
  }
  EXPECT_EQ(clock.clockCorrection(), 0);
  setTimerSeconds(3.6);
  EXPECT_EQ(clock.playbackPositionMs(), 1600);
  EXPECT_EQ(clock.playbackPositionMs(), 1000);  // jumps to the audio position
}

TEST_F(Clock, WhileAFillIsActiveTheFreeDistanceIsLeftOut) {
  clock.start();
  setAudioFrame(88200, 88200 / 2);  // 2000 ms written, 1000 ms free
  state.fillActive = 1;
  setTimerSeconds(4.0);
  EXPECT_EQ(clock.playbackPositionMs(), 2000);
  EXPECT_EQ(clock.clockCorrection(), 0);
  EXPECT_EQ(state.lastFreeFrames.load(), 0);  // no play cursor query
  state.fillActive = 0;
  EXPECT_EQ(clock.playbackPositionMs(), 2000);
  EXPECT_EQ(clock.clockCorrection(), 1000);  // 2000 against 3000: corrected
  EXPECT_EQ(clock.playbackPositionMs(), 3000);
}

// 14 hours in: more frames than 32 bits count. Audio 2222640000 frames =
// 50400001.7 ms, timer 50402 s - 2 s lead-in = 50400000 ms: 2 ms apart.
TEST_F(Clock, FourteenHoursInThePositionIsStillRight) {
  clock.start();
  setAudioFrame(2222640000LL, 0);
  setTimerSeconds(50402.0);
  EXPECT_EQ(clock.playbackPositionMs(), 50400000);
  EXPECT_EQ(clock.clockCorrection(), 0);
}

}  // namespace
}  // namespace sp
