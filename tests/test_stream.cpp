// The stream thread's pass, the free distance and the stop handshake, on a
// looping buffer whose play cursor the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/stream_ring.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "test_stream_fakes.h"

namespace sp {
namespace {

using test::FakeSoundBuffer;
using test::PatternSource;

struct FreeCase {
  uint32_t playFrame;
  uint32_t cursor;
  int expected;
  int raw;
};

// With the whole buffer's latency: the distance forward to the play cursor.
TEST(FreeFrames, DistanceToThePlayCursorUpToOneSecond) {
  const FreeCase cases[] = {
      {0, 0, 0, 0},           {1000, 0, 1000, 1000}, {44100, 0, 44100, 44100},    {44101, 0, 0, 44101},    {0, 1, 0, 88199},
      {300, 88000, 500, 500}, {88199, 0, 0, 88199},  {50000, 5900, 44100, 44100}, {50000, 5899, 0, 44101},
  };
  for (const FreeCase& c : cases) {
    StreamState state;
    FakeSoundBuffer buffer;
    buffer.setPlayFrame(c.playFrame);
    EXPECT_EQ(freeFrames(state, buffer, c.cursor), c.expected) << "play " << c.playFrame << " cursor " << c.cursor;
    EXPECT_EQ(state.lastFreeFrames.load(), c.raw) << "play " << c.playFrame << " cursor " << c.cursor;
  }
}

// With a shorter latency the cursor should stand that far ahead of the play
// cursor: the distance to there. A device that has passed the cursor (the
// stream fell behind) leaves more to fill, up to a second.
TEST(FreeFrames, WithAShortLatencyTheDistanceToLatencyAheadOfThePlayCursor) {
  const FreeCase cases[] = {
      {0, 4410, 0, 0},              // the start: a latency of cleared buffer ahead
      {1000, 4410, 1000, 1000},     // the device took 1000 frames of it
      {4410, 4410, 4410, 4410},     // all of it: the device reached the cursor
      {5410, 4410, 5410, 5410},     // 1000 frames past it
      {88000, 4000, 210, 210},      // across the buffer's end: 4200 of 4410 ahead
      {44100, 4410, 44100, 44100},  // the device 39690 frames past the cursor: a second to fill
      {44101, 4410, 0, 44101},      // more than a second: late
  };
  for (const FreeCase& c : cases) {
    StreamState state(4410);
    FakeSoundBuffer buffer;
    buffer.setPlayFrame(c.playFrame);
    EXPECT_EQ(freeFrames(state, buffer, c.cursor), c.expected) << "play " << c.playFrame << " cursor " << c.cursor;
    EXPECT_EQ(state.lastFreeFrames.load(), c.raw) << "play " << c.playFrame << " cursor " << c.cursor;
  }
  // The latency is kept within 20 ms and the whole buffer.
  EXPECT_EQ(StreamState(1).latencyFrames, 882);
  EXPECT_EQ(StreamState(1000000).latencyFrames, 88200);
  const StreamState state(4410);
  EXPECT_EQ(state.writeCursor.load(), 4410u);
  EXPECT_EQ(state.framesWritten.load(), -4410);
}

class StreamPass : public ::testing::Test {
 protected:
  int pass() { return streamPass(state, buffer, source, block); }
  // Checks that buffer frames from `frame` on hold song frames from `songFrame` on.
  void expectSongAt(int frame, long long songFrame, int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(buffer.left((frame + i) % 88200), source.expectedLeft(songFrame + i)) << "buffer frame " << frame + i;
      ASSERT_EQ(buffer.right((frame + i) % 88200), source.expectedRight(songFrame + i)) << "buffer frame " << frame + i;
    }
  }

  StreamState state;
  FakeSoundBuffer buffer;
  PatternSource source{300, 200};
  StreamBlock block;
};

// A pass fills the free distance from whole ticks rendered into the staging
// block: the tick that does not fit waits there for the next pass.
TEST_F(StreamPass, FillsTheFreeDistanceFromWholeTicksKeepingTheRestStaged) {
  EXPECT_EQ(pass(), 0);  // the device has taken nothing yet
  EXPECT_EQ(source.ticks, 0);
  buffer.setPlayFrame(1000);
  EXPECT_EQ(pass(), 1000);
  EXPECT_EQ(source.ticks, 4);  // 3 x 300 frames, and 100 of the fourth tick's
  EXPECT_EQ(source.blockStreamFrames, (std::vector<long long>{0, 300, 600, 900}));
  EXPECT_EQ(state.stagedFrames.load(), 200);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 1000);
  EXPECT_EQ(state.writeCursor.load(), 1000u);
  EXPECT_EQ(state.fillActive.load(), 0);
  expectSongAt(0, 0, 1000);
  EXPECT_EQ(buffer.left(1000), 0);

  // The staged rest first, without a new tick; then the next tick.
  buffer.setPlayFrame(1100);
  EXPECT_EQ(pass(), 100);
  EXPECT_EQ(source.ticks, 4);
  EXPECT_EQ(state.stagedFrames.load(), 100);
  buffer.setPlayFrame(1400);
  EXPECT_EQ(pass(), 300);
  EXPECT_EQ(source.ticks, 5);
  EXPECT_EQ(state.stagedFrames.load(), 100);
  expectSongAt(0, 0, 1400);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 1400);
}

TEST_F(StreamPass, AFillAcrossTheBufferEndContinuesInTheSecondRegion) {
  state.writeCursor = 88000;
  buffer.setPlayFrame(300);
  EXPECT_EQ(pass(), 500);
  expectSongAt(88000, 0, 200);
  expectSongAt(0, 200, 300);
  EXPECT_EQ(buffer.left(300), 0);
  EXPECT_EQ(buffer.left(87999), 0);
  EXPECT_EQ(state.writeCursor.load(), 300u);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 500);
  EXPECT_EQ(state.stagedFrames.load(), 100);
}

TEST_F(StreamPass, NothingIsWrittenWhileThePlayCursorIsMoreThanOneSecondAhead) {
  buffer.setPlayFrame(44101);
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(state.lastFreeFrames.load(), 44101);
  EXPECT_EQ(source.ticks, 0);
  // At exactly one second the whole second is filled in one pass.
  buffer.setPlayFrame(44100);
  EXPECT_EQ(pass(), 44100);
  expectSongAt(0, 0, 44100);
}

// Falling more than a second behind starts an episode; it is counted once,
// however many late passes follow, and ends after a whole buffer length
// (88200 frames) written without one.
TEST_F(StreamPass, FallingBehindIsCountedOncePerEpisode) {
  // Writes `frames` frames in passes that keep up (300 free each time).
  auto keepUp = [&](int frames) {
    for (int done = 0; done < frames; done += 300) {
      buffer.setPlayFrame((state.writeCursor.load() + 300) % 88200);
      ASSERT_EQ(pass(), 300);
    }
  };
  auto fallBehind = [&](uint32_t distance) {
    buffer.setPlayFrame((state.writeCursor.load() + distance) % 88200);
    EXPECT_EQ(pass(), 0);
  };
  keepUp(3000);
  EXPECT_EQ(state.lateEpisodes.load(), 0);

  fallBehind(44101);
  EXPECT_EQ(state.lateEpisodes.load(), 1);
  EXPECT_EQ(state.lateFramesAtStart.load(), 44101);
  fallBehind(60000);  // still behind: the same episode
  keepUp(88200 - 300);
  fallBehind(50000);  // less than a buffer length later: the same episode
  EXPECT_EQ(state.lateEpisodes.load(), 1);
  EXPECT_EQ(state.lateFramesAtStart.load(), 44101);

  keepUp(88200);
  fallBehind(70000);  // a buffer length after the last late pass: a new one
  EXPECT_EQ(state.lateEpisodes.load(), 2);
  EXPECT_EQ(state.lateFramesAtStart.load(), 70000);
}

// 32 bits of frames run out after 13.5 hours; the counter goes on.
TEST_F(StreamPass, TheFrameCounterGoesPast32Bits) {
  state.framesWritten = 2147483647LL - 100;
  buffer.setPlayFrame(300);
  EXPECT_EQ(pass(), 300);
  EXPECT_EQ(state.framesWritten.load(), 2147483647LL + 200);
}

TEST_F(StreamPass, ARefusedLockLosesTheFramesButKeepsTheTimeline) {
  buffer.refuseLock = true;
  buffer.setPlayFrame(300);
  EXPECT_EQ(pass(), 300);
  EXPECT_EQ(buffer.left(0), 0);
  EXPECT_EQ(state.writeCursor.load(), 300u);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 300);
  EXPECT_EQ(state.fillActive.load(), 0);
  buffer.refuseLock = false;
  buffer.setPlayFrame(600);
  EXPECT_EQ(pass(), 300);
  expectSongAt(300, 300, 300);
}

// A program heard at once (a seek): the frames buffered ahead of the play
// cursor past the guard are dropped, the write cursor and the frame counter
// move back together, so the frame heard stays where it was; the staged
// frames go too, and the source's frames from then on are written right
// after the guard, known as the stream frames heard there.
struct CutCase {
  const char* name;
  int latency;
  bool paused;
  int expectDropped;  // of the full buffer ahead of the play cursor
};

TEST(StreamCut, DropsWhatIsBufferedPastTheGuardAndKeepsTheFrameHeard) {
  const CutCase cases[] = {
      {"whole buffer", 88200, false, 88200 - CutGuardFrames},
      {"paused: no guard but a frame", 88200, true, 88200 - 1},
      {"short latency", 10000, false, 10000 - CutGuardFrames},
      {"latency within the guard", 1500, false, 0},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamState state(c.latency);
    FakeSoundBuffer buffer;
    PatternSource source(300, 200);
    StreamBlock block;
    auto pass = [&] { return streamPass(state, buffer, source, block); };
    // Steady playback: 10000 frames played, the buffer full ahead.
    for (uint32_t play = 1000; play <= 10000; play += 1000) {
      buffer.setPlayFrame(play);
      pass();
    }
    if (c.paused) {
      state.pauseRequested = true;
      pass();
      EXPECT_TRUE(state.paused.load());
      EXPECT_FALSE(buffer.playing);
    }
    const long long heard = heardStreamFrame(state, buffer);
    EXPECT_EQ(heard, 10000 - c.latency);
    const long long writtenBefore = state.framesWritten.load();
    ASSERT_GT(state.stagedFrames.load(), 0);
    const long long nextFrame = source.rendered;  // the staged frames are lost
    const size_t blocksBefore = source.blockStreamFrames.size();

    source.switchNow = true;
    const int written = pass();
    EXPECT_EQ(state.cuts.load(), 1);
    EXPECT_EQ(state.framesDropped.load(), c.expectDropped);
    EXPECT_EQ(state.lateEpisodes.load(), 0) << "refilling is not falling behind";
    // Everything dropped was written again, from the new frames on.
    EXPECT_EQ(written, c.expectDropped);
    EXPECT_EQ(state.framesWritten.load(), writtenBefore);
    EXPECT_EQ(state.refillFrames.load(), 0);
    EXPECT_EQ(heardStreamFrame(state, buffer), heard);
    const int kept = c.latency - c.expectDropped;  // the guard, or all when less
    if (written == 0) {  // nothing dropped, nothing free: the next block comes when the device moves on
      buffer.setPlayFrame(10300);
      EXPECT_EQ(pass(), 300);
    }
    ASSERT_GT(source.blockStreamFrames.size(), blocksBefore);
    EXPECT_EQ(source.blockStreamFrames[blocksBefore], heard + kept);
    const int at = int((10000 + kept) % 88200);
    for (int i = 0; i < std::max(written, 300); ++i) {
      ASSERT_EQ(buffer.left((at + i) % 88200), source.expectedLeft(nextFrame + i)) << "frame " << i;
      ASSERT_EQ(buffer.right((at + i) % 88200), source.expectedRight(nextFrame + i)) << "frame " << i;
    }
    if (c.paused) {
      state.pauseRequested = false;
      pass();
      EXPECT_FALSE(state.paused.load());
      EXPECT_TRUE(buffer.playing);
    }
  }
}

TEST(StreamThread, StopsRightAfterStartAndStopsTheBuffer) {
  StreamState state;
  FakeSoundBuffer buffer;
  PatternSource source(300);
  StreamBlock block;
  StreamThread thread(state, buffer, source, block);
  thread.start();
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  EXPECT_FALSE(buffer.playing);
  EXPECT_EQ(source.ticks, 0);  // the device never moved: nothing was free
}

TEST(StreamThread, StopReturnsAtOnceWhenTheDeviceRefusedToPlay) {
  StreamState state;
  FakeSoundBuffer buffer;
  buffer.playAllowed = false;
  PatternSource source(300);
  StreamBlock block;
  StreamThread thread(state, buffer, source, block);
  thread.start();
  // Whether the thread has already ended on the refusal or not, stop()
  // returns (it must not wait for an answer that never comes) and the
  // thread's -1 stands.
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  EXPECT_EQ(source.ticks, 0);
  EXPECT_EQ(state.framesWritten.load(), -88200);
}

TEST(StreamRing, ReaderCopiesAtThePlayCursorAndWrapsIt) {
  StreamRing ring;
  LockedRegions regions;
  ASSERT_TRUE(ring.lock(StreamBytes - 8, 16, regions));
  ASSERT_EQ(regions.firstBytes, 8u);
  ASSERT_EQ(regions.secondBytes, 8u);
  for (int i = 0; i < 4; ++i) regions.first[i] = int16_t(i + 1);
  for (int i = 0; i < 4; ++i) regions.second[i] = int16_t(i + 5);
  ring.unlock();
  ring.setPlayCursorBytes(StreamBytes - 8);
  int16_t out[8];
  ring.read(reinterpret_cast<uint8_t*>(out), sizeof out);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i + 1);
  EXPECT_EQ(ring.playCursorBytes(), 8u);

  EXPECT_TRUE(ring.lock(0, StreamBytes, regions));
  EXPECT_EQ(regions.firstBytes, StreamBytes);
  EXPECT_EQ(regions.second, nullptr);
  EXPECT_FALSE(ring.lock(StreamBytes, 4, regions));
  EXPECT_FALSE(ring.lock(0, StreamBytes + 4, regions));
  EXPECT_FALSE(ring.lock(1, 4, regions));
}

}  // namespace
}  // namespace sp
