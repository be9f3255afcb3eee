// The stream thread on a real SDL output device: the disk driver writes what
// the device plays to a file at the pace of a sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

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

std::vector<int16_t> readSamples(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readBytes(path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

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
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  PlaybackClock clock(state, output);
  StreamThread thread(state, output, source, scratch.data());
  thread.start();
  clock.start();

  // Read the clock the way the display loop does, for 3.2 s.
  const auto start = std::chrono::steady_clock::now();
  int lastMs = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3200)) {
    lastMs = clock.playbackPositionMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  const long long written = state.framesWritten.load() + 88200LL;
  output.release();

  const std::vector<int16_t> samples = readSamples(capture);
  std::remove(capture.c_str());
  const long long frames = (long long)samples.size() / 2;
  auto silent = [&](long long i) { return samples[size_t(2 * i)] == 0 && samples[size_t(2 * i + 1)] == 0; };
  long long first = 0;
  while (first < frames && silent(first)) ++first;
  long long end = frames;
  while (end > first && silent(end - 1)) --end;

  // The device plays silence while it waits to start (a few of its 1024-frame
  // buffers, more on a loaded machine), then our two seconds of cleared
  // buffer, then the song.
  EXPECT_GE(first, 88200);
  const long long played = end - first;
  EXPECT_GE(played, 44100 / 2);
  // framesWritten is the song frame being heard, less the free distance
  // (at most two device buffers at the stop).
  EXPECT_NEAR(double(played), double(written - 88200), 2048.0);
  for (long long k = 0; k < played; ++k) {
    ASSERT_EQ(samples[size_t(2 * (first + k))], source.expectedLeft(k)) << "song frame " << k;
    ASSERT_EQ(samples[size_t(2 * (first + k) + 1)], source.expectedRight(k)) << "song frame " << k;
  }
  // One tick per 2414 frames, the first before any frame.
  EXPECT_EQ(source.ticks, 1 + written / 2414);
  EXPECT_EQ(source.rendered, written);
  // The clock follows the frames heard, within its 500 ms tolerance.
  EXPECT_NEAR(lastMs, double(played) / 44.1, 600.0);
}

}  // namespace
}  // namespace sp
