// The real-time stream against the render: a song with every machine type
// (three of them depend on where blocks start) streamed through the stream
// thread's pass into a looping buffer that a stand-in device reads in
// pieces of varying size, with passes at varying moments. The sizes come
// from a seeded sequence, not from the machine's timing, so each run is the
// same. What the device played must be the render, frame for frame, after
// the lead-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "app/engine_tick_source.h"
#include "app/live_programs.h"
#include "app/sample_scale.h"
#include "app/window_tick_source.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "authoring/song_source.h"
#include "dsp/pcm16.h"
#include "engine/engine.h"
#include "format/song_info.h"
#include "songc_helpers.h"
#include "test_stream_fakes.h"

namespace sp {
namespace {

using Pcm = std::vector<int16_t>;

std::shared_ptr<const std::vector<uint8_t>> everyMachineSong() {
  static const auto image =
      std::make_shared<const std::vector<uint8_t>>(compileSongFile(test::songcFixtures() / "every_machine.yaml").image);
  return image;
}

// The song as the file render makes it (renderTick, the gain, the 16-bit
// conversion), `frames` frames from the song's frame `from` on (the engine
// plays on past the song's last tick).
Pcm renderStretch(const std::vector<uint8_t>& image, long long from, long long frames, double gain) {
  Engine engine(parseSongImage(image));
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  Pcm out;
  long long position = 0;
  while ((long long)out.size() / 2 < frames) {
    renderTick(engine, block.data(), [&](int n) {
      applyGain(block.data(), 2 * n, gain);
      for (int i = 0; i < n; ++i, ++position)
        if (position >= from && (long long)out.size() / 2 < frames) {
          out.push_back(convertToPcm16(block[size_t(2 * i)], engine.masterVolume()));
          out.push_back(convertToPcm16(block[size_t(2 * i + 1)], engine.masterVolume()));
        }
      return true;
    });
  }
  return out;
}

// The stand-in device: takes frames from the ring at its play cursor, as
// SDL's callback does, and keeps them.
struct Device {
  test::FakeSoundBuffer buffer;
  Pcm played;
  void take(long long frames) {
    const size_t at = played.size();
    played.resize(at + size_t(frames) * 2);
    buffer.ring.read(reinterpret_cast<uint8_t*>(played.data() + at), uint32_t(frames) * BytesPerFrame);
  }
};

// Plays until the device has taken `frames` frames after the lead-in:
// between passes (0 to 3 of them in a row) the device takes 1 frame to a
// whole latency's worth, never more than is buffered, nor more than a
// second between two passes (the stream would fall behind).
Pcm stream(TickSource& source, int latency, long long frames, uint32_t seed,
           const std::function<void(long long heard)>& betweenPasses = {}) {
  StreamState state(latency);
  Device device;
  StreamBlock block;
  std::mt19937 random(seed);
  const long long total = latency + frames;
  long long sincePass = 0;
  auto pass = [&] {
    streamPass(state, device.buffer, source, block);
    sincePass = 0;
    if (betweenPasses) betweenPasses(heardStreamFrame(state, device.buffer));
  };
  while ((long long)device.played.size() / 2 < total) {
    for (int passes = int(random() % 4); passes > 0; --passes) pass();
    // Buffered: the lead-in and what was written, less what was played.
    const long long played = (long long)device.played.size() / 2;
    const long long buffered = latency + (state.framesWritten.load() + latency) - played;
    const long long want = 1 + (long long)(random() % uint32_t(std::min(latency, MaxFillFrames)));
    const long long frames = std::min({want, buffered, MaxFillFrames - sincePass, total - played});
    if (frames <= 0) {
      pass();
      continue;
    }
    device.take(frames);
    sincePass += frames;
  }
  EXPECT_EQ(state.lateEpisodes.load(), 0);
  EXPECT_TRUE(std::all_of(device.played.begin(), device.played.begin() + 2 * latency, [](int16_t s) { return s == 0; }))
      << "the lead-in is not silent";
  return Pcm(device.played.begin() + 2 * latency, device.played.end());
}

void expectSamePcm(const Pcm& played, const Pcm& expected) {
  ASSERT_EQ(played.size(), expected.size());
  for (size_t i = 0; i < played.size(); i += 2)
    ASSERT_TRUE(played[i] == expected[i] && played[i + 1] == expected[i + 1])
        << "frame " << i / 2 << ": " << played[i] << " " << played[i + 1] << ", rendered " << expected[i] << " "
        << expected[i + 1];
}

// The engine from the song's start, with a gain, at the default latency: the
// whole song and a second past its end.
TEST(StreamAgainstRender, TheEngineStreamedUnderJitterIsTheRender) {
  const auto image = everyMachineSong();
  const SongLayout song = parseSongImage(*image);
  const long long frames = songFrames(song) + 44100;
  const double gain = gainFactor(-4.5);
  Engine engine(song);
  EngineTickSource source(engine, gain);
  expectSamePcm(stream(source, StreamFrames, frames, 1), renderStretch(*image, 0, frames, gain));
}

// Windows as live playback plays them, with a short latency: a start inside
// a tick (the window's first tick rendered whole in preparation), then a
// loop's next pass from there again after the song's last tick.
TEST(StreamAgainstRender, AWindowStartingInsideATickAndItsNextPassAreTheRender) {
  const auto image = everyMachineSong();
  const SongLayout song = parseSongImage(*image);
  const long long start = framesOfTicks(song, 0, 3) + 1234;
  const long long end = songFrames(song);
  const SongWindow window{3, song.totalTicks, {}};
  WindowTickSource source;
  auto program = prepareWindow(image, window, 1234);
  ASSERT_EQ(program->songStartFrame, start);
  ASSERT_TRUE(source.offer(program, WindowTickSource::Start::AfterWindow));
  bool secondOffered = false;
  const Pcm played = stream(source, 3000, 2 * (end - start), 7, [&](long long) {
    if (!secondOffered && source.programsStarted() == 1) {
      auto again = prepareWindow(image, window, 1234);
      secondOffered = source.offer(again, WindowTickSource::Start::AfterWindow);
    }
  });
  const Pcm once = renderStretch(*image, start, end - start, 1.0);
  Pcm expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  expectSamePcm(played, expected);
  EXPECT_EQ(source.programsStarted(), 2);
  EXPECT_EQ(source.programStart(1).streamFrame, end - start);
}

// A loop as live playback plays it: ticks 8..15 from 777 frames into tick
// 8, every pass after the first restored from the snapshot of the loop's
// start taken inside that tick; three passes, back to back, are the render
// of the window three times.
TEST(StreamAgainstRender, LoopPassesFromTheLoopStartsSnapshotAreTheRender) {
  const auto image = everyMachineSong();
  const SongLayout song = parseSongImage(*image);
  const long long start = framesOfTicks(song, 0, 8) + 777, end = framesOfTicks(song, 0, 16);
  LivePrograms programs(image, SongWindow{8, 16, {}}, 777, false);
  WindowTickSource source;
  auto first = programs.nextPass();
  ASSERT_TRUE(source.offer(first, WindowTickSource::Start::AfterWindow));
  long long laterPassesSilentFrames = 0;
  const Pcm played = stream(source, 3000, 3 * (end - start), 11, [&](long long) {
    if (source.programsStarted() < 3 && !source.offerWaiting()) {
      auto again = programs.nextPass();
      laterPassesSilentFrames += again->silentFrames;
      source.offer(again, WindowTickSource::Start::AfterWindow);
    }
  });
  const Pcm once = renderStretch(*image, start, end - start, 1.0);
  Pcm expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), once.begin(), once.end());
  expectSamePcm(played, expected);
  EXPECT_EQ(laterPassesSilentFrames, 0);
}

}  // namespace
}  // namespace sp
