// The stream thread on a real SDL output device: the disk driver writes what
// the device plays to a file at the pace of a sound card.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "audio/playback_clock.h"
#include "audio/sdl_output.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "test_files.h"
#include "test_stream_fakes.h"

namespace sp {
namespace {

using test::PatternSource;

// The device's own count of the frames it took from the buffer tells what the
// capture must hold, however loaded the machine is: its silence while it
// waits to start (set-up time, unbounded under load), then exactly that many
// frames of the buffer (two seconds of silence, then the song), then silence
// after the stop.
TEST(StreamOnSdlDevice, PlaysTwoSecondsOfSilenceThenTheSongWithoutAGap) {
  const test::TempDir dir;
  const std::string capture = (dir / "capture.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);

  SdlOutput output;
  std::string reason;
  ASSERT_TRUE(output.open("", reason)) << reason;
  EXPECT_EQ(output.driverName(), "disk");
  StreamState state;
  PatternSource source(2414, 200);
  StreamBlock block;
  PlaybackClock clock(state, output);
  StreamThread thread(state, output, source, block);
  thread.start();
  clock.start();

  // Until the device has played half a second of the song, reading the clock
  // the way the display loop does, each time the disk driver has written
  // what it played to the capture (inotify). No time limit: ctest's TIMEOUT
  // stops a device that never plays.
  const uint64_t wanted = 88200 + 22050;
  const int changes = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(changes, 0);
  ASSERT_GE(inotify_add_watch(changes, dir.path().c_str(), IN_CREATE | IN_MODIFY), 0);
  while (output.framesDelivered() < wanted) {
    clock.playbackPositionMs();
    char events[4096];
    ASSERT_TRUE(read(changes, events, sizeof events) > 0 || errno == EINTR);
  }
  close(changes);
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  const long long written = state.framesWritten.load() + 88200LL;  // song frames written
  const long long delivered = (long long)output.framesDelivered();
  ASSERT_GE(delivered, (long long)wanted) << "the device did not play";
  output.release();

  const std::vector<int16_t> samples = test::readSamples16(capture);
  std::remove(capture.c_str());
  const long long frames = (long long)samples.size() / 2;
  auto silent = [&](long long i) { return samples[size_t(2 * i)] == 0 && samples[size_t(2 * i + 1)] == 0; };
  long long first = 0;
  while (first < frames && silent(first)) ++first;
  long long end = frames;
  while (end > first && silent(end - 1)) --end;

  // The device played what was written; the stream never fell behind (it
  // counts when it does), so nothing old was played again. Only a thread
  // refused real-time scheduling may be starved that long by a loaded
  // machine; then the device plays old audio by design.
  if (!thread.realTime() && state.lateEpisodes.load() > 0)
    GTEST_SKIP() << "the stream thread, at normal priority, fell behind on a loaded machine";
  EXPECT_EQ(state.lateEpisodes.load(), 0);
  EXPECT_LE(delivered - 88200, written) << "the device played past what was written";
  EXPECT_GE(first, 88200);
  const long long played = end - first;
  EXPECT_EQ(played, delivered - 88200);
  for (long long k = 0; k < played; ++k) {
    ASSERT_EQ(samples[size_t(2 * (first + k))], source.expectedLeft(k)) << "song frame " << k;
    ASSERT_EQ(samples[size_t(2 * (first + k) + 1)], source.expectedRight(k)) << "song frame " << k;
  }
  // One tick per 2414 frames, rendered whole: the last one's rest staged.
  EXPECT_EQ(source.ticks, (written + 2413) / 2414);
  EXPECT_EQ(source.rendered, written + state.stagedFrames.load());
}

}  // namespace
}  // namespace sp
