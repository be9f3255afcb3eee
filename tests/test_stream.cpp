// The stream thread's pass, the free distance and the stop handshake, on a
// looping buffer whose play cursor the test sets.
#include <gtest/gtest.h>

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

class StreamPass : public ::testing::Test {
 protected:
  int pass() { return streamPass(state, buffer, source, scratch.data()); }
  // Checks that buffer frames from `frame` on hold song frames from `songFrame` on.
  void expectSongAt(int frame, long long songFrame, int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(buffer.left(frame + i), source.expectedLeft(songFrame + i)) << "buffer frame " << frame + i;
      ASSERT_EQ(buffer.right(frame + i), source.expectedRight(songFrame + i)) << "buffer frame " << frame + i;
    }
  }

  StreamState state;
  FakeSoundBuffer buffer;
  PatternSource source{300, 200};
  std::vector<float> scratch = std::vector<float>(size_t(MaxFillFrames) * 2);
};

TEST_F(StreamPass, FirstPassRendersNothingAndStartsTheFirstTick) {
  buffer.setPlayFrame(1000);
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(source.ticks, 1);
  EXPECT_EQ(source.blocks, 0);
  EXPECT_EQ(buffer.locks, 0);
  EXPECT_EQ(state.framesLeftInTick.load(), 300);
  EXPECT_EQ(state.framesWritten.load(), -88200);
  EXPECT_EQ(state.writeCursor.load(), 0u);
  EXPECT_EQ(state.lastFreeFrames.load(), 1000);
  EXPECT_EQ(buffer.left(0), 0);
}

TEST_F(StreamPass, FillsStopAtTheEndOfTheTickWhichStartsTheNext) {
  buffer.setPlayFrame(1000);
  pass();
  EXPECT_EQ(pass(), 300);  // free 1000, but the tick has 300 frames
  EXPECT_EQ(source.ticks, 2);
  EXPECT_EQ(state.framesLeftInTick.load(), 300);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 300);
  EXPECT_EQ(state.writeCursor.load(), 300u);
  EXPECT_EQ(state.fillActive.load(), 0);
  expectSongAt(0, 0, 300);
  EXPECT_EQ(buffer.left(300), 0);

  // Part of a tick, then the rest of it in the next pass.
  buffer.setPlayFrame(400);
  EXPECT_EQ(pass(), 100);
  EXPECT_EQ(source.ticks, 2);
  EXPECT_EQ(state.framesLeftInTick.load(), 200);
  buffer.setPlayFrame(2000);
  EXPECT_EQ(pass(), 200);
  EXPECT_EQ(source.ticks, 3);
  expectSongAt(0, 0, 600);
  EXPECT_EQ(state.writeCursor.load(), 600u);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 600);
}

TEST_F(StreamPass, AFillAcrossTheBufferEndContinuesInTheSecondRegion) {
  state.writeCursor = 88000;
  state.framesLeftInTick = 1000;
  buffer.setPlayFrame(300);
  EXPECT_EQ(pass(), 500);
  expectSongAt(88000, 0, 200);
  expectSongAt(0, 200, 300);
  EXPECT_EQ(buffer.left(300), 0);
  EXPECT_EQ(buffer.left(87999), 0);
  EXPECT_EQ(state.writeCursor.load(), 300u);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 500);
  EXPECT_EQ(state.framesLeftInTick.load(), 500);
}

TEST_F(StreamPass, NothingIsWrittenWhileThePlayCursorIsMoreThanOneSecondAhead) {
  state.framesLeftInTick = 100000;
  buffer.setPlayFrame(44101);
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(state.lastFreeFrames.load(), 44101);
  EXPECT_EQ(source.blocks, 0);
  EXPECT_EQ(state.framesLeftInTick.load(), 100000);
  EXPECT_EQ(source.ticks, 0);
  // At exactly one second the whole second is filled in one block.
  buffer.setPlayFrame(44100);
  EXPECT_EQ(pass(), 44100);
  expectSongAt(0, 0, 44100);
}

// Falling more than a second behind starts an episode; it is counted once,
// however many late passes follow, and ends after a whole buffer length
// (88200 frames) written without one.
TEST_F(StreamPass, FallingBehindIsCountedOncePerEpisode) {
  pass();  // the first tick: 300 frames a tick from here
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
  buffer.setPlayFrame(1000);
  pass();
  EXPECT_EQ(pass(), 300);
  EXPECT_EQ(state.framesWritten.load(), 2147483647LL + 200);
}

TEST_F(StreamPass, ARefusedLockLosesTheChunkButKeepsTheTimeline) {
  buffer.setPlayFrame(1000);
  pass();
  buffer.refuseLock = true;
  EXPECT_EQ(pass(), 300);
  EXPECT_EQ(buffer.left(0), 0);
  EXPECT_EQ(state.writeCursor.load(), 300u);
  EXPECT_EQ(state.framesWritten.load(), -88200 + 300);
  EXPECT_EQ(state.fillActive.load(), 0);
  EXPECT_EQ(source.ticks, 2);
}

TEST(StreamThread, StopsRightAfterStartAndStopsTheBuffer) {
  StreamState state;
  FakeSoundBuffer buffer;
  PatternSource source(300);
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  StreamThread thread(state, buffer, source, scratch.data());
  thread.start();
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  EXPECT_FALSE(buffer.playing);
  EXPECT_EQ(source.ticks, 1);  // the one pass before the stop was seen
}

TEST(StreamThread, StopReturnsAtOnceWhenTheDeviceRefusedToPlay) {
  StreamState state;
  FakeSoundBuffer buffer;
  buffer.playAllowed = false;
  PatternSource source(300);
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  StreamThread thread(state, buffer, source, scratch.data());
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
