// The stream thread on a WASAPI output device. Under wine the device is
// ALSA's default device, which the tests' ALSA configuration (ALSA_CONFIG_PATH,
// set by the build for these tests) makes a file: what the device played.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback_clock.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "audio/wasapi_output.h"
#include "test_files.h"
#include "test_stream_fakes.h"

namespace sp {
namespace {

using test::PatternSource;

// The capture holds the device's silence while it starts, then what it took
// from the buffer: two seconds of silence, then the song. The device adds
// silence of its own wherever its buffer ran dry (the feeding thread starved
// on a loaded machine), so the check is that the sounding frames are the
// song's first frames in order, none lost, repeated or changed, after at
// least the two seconds of lead-in.
TEST(StreamOnWasapiDevice, PlaysTwoSecondsOfSilenceThenTheSongInOrder) {
  WasapiOutput output;
  std::string reason;
  ASSERT_TRUE(output.open("", reason)) << reason;
  EXPECT_EQ(output.driverName(), "WASAPI");
  EXPECT_EQ(output.deviceFormat(), "44100 Hz, 16-bit integer, 2 channels");
  StreamState state;
  PatternSource source(2414, 200);
  StreamBlock block;
  PlaybackClock clock(state, output);
  StreamThread thread(state, output, source, block);
  thread.start();
  clock.start();

  // Until the device has taken half a second of the song, reading the clock
  // the way the display loop does. No time limit: ctest's TIMEOUT stops a
  // device that never plays.
  const uint64_t wanted = 88200 + 22050;
  while (output.framesDelivered() < wanted) {
    clock.playbackPositionMs();
    std::this_thread::yield();
  }
  thread.stop();
  EXPECT_EQ(state.stopFlag.load(), -1);
  const long long written = state.framesWritten.load() + 88200LL;
  const long long delivered = (long long)output.framesDelivered();
  output.release();
  EXPECT_LE(delivered - 88200, written) << "the device took past what was written";
  EXPECT_EQ(source.rendered, written + state.stagedFrames.load());

  if (!std::getenv("ALSA_CONFIG_PATH")) GTEST_SKIP() << "not under wine with the tests' ALSA file device: no capture";
  const std::vector<int16_t> samples = test::readSamples16(WASAPI_CAPTURE_FILE);
  std::remove(WASAPI_CAPTURE_FILE);
  if (state.lateEpisodes.load() > 0)
    GTEST_SKIP() << "the stream fell behind on a loaded machine: the device played old audio again";

  const long long frames = (long long)samples.size() / 2;
  auto silent = [&](long long i) { return samples[size_t(2 * i)] == 0 && samples[size_t(2 * i + 1)] == 0; };
  long long first = 0;
  while (first < frames && silent(first)) ++first;
  EXPECT_GE(first, 88200) << "the lead-in was cut short";
  long long k = 0;  // the next song frame
  for (long long i = first; i < frames; ++i) {
    if (silent(i)) continue;
    ASSERT_EQ(samples[size_t(2 * i)], source.expectedLeft(k)) << "capture frame " << i << ", song frame " << k;
    ASSERT_EQ(samples[size_t(2 * i + 1)], source.expectedRight(k)) << "capture frame " << i << ", song frame " << k;
    ++k;
  }
  // The device plays what it took, up to what was still in its own buffer at the stop.
  EXPECT_GT(k, 0) << "nothing of the song reached the device";
  EXPECT_LE(k, delivered - 88200);
}

TEST(StreamOnWasapiDevice, AnUnknownDeviceIsRefusedByName) {
  WasapiOutput output;
  std::string reason;
  EXPECT_FALSE(output.open("no such device", reason));
  EXPECT_EQ(reason, "no audio output device is named \"no such device\" (songplayer --list-devices names them)");
  EXPECT_EQ(output.driverName(), "");
  EXPECT_FALSE(output.play());
}

}  // namespace
}  // namespace sp
