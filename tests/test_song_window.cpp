// Hearing part of a song: a window of bars sounds exactly as that stretch of
// the whole song; solo mutes everything but some machines and their way to
// the master; the render summary measures peaks, loudness and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/render_summary.h"
#include "app/song_time.h"
#include "app/window_tick_source.h"
#include "authoring/song_source.h"
#include "engine/engine.h"
#include "engine/song_info.h"
#include "engine/song_window.h"
#include "songc_helpers.h"

namespace sp {
namespace {

// Every frame of ticks [first, end) of an engine that is at tick `first`;
// `starts` receives where each tick begins in the result.
std::vector<float> renderTicks(Engine& engine, int end, std::vector<size_t>* starts = nullptr) {
  std::vector<float> out, block(size_t(Engine::MaxBlockFrames) * 2);
  while (engine.position() < end) {
    if (starts) starts->push_back(out.size());
    renderTick(engine, block.data(), [&](int frames) {
      out.insert(out.end(), block.begin(), block.begin() + 2 * frames);
      return true;
    });
  }
  return out;
}

std::string featuresText() {
  const auto bytes = test::readBytes(test::songcFixtures() / "features.yaml");
  return std::string(bytes.begin(), bytes.end());
}

TEST(SongWindow, BarsSoundExactlyAsInTheWholeSong) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  const SongLayout song = parseSongImage(built.image);
  Engine whole(song);
  std::vector<size_t> starts;
  const std::vector<float> all = renderTicks(whole, song.totalTicks, &starts);
  starts.push_back(all.size());

  // 4 ticks a beat: bar 2 is ticks 16..31, bars 2..3 ticks 16..47.
  struct Case {
    int from, to, firstTick, endTick;
  };
  for (const Case c : {Case{2, 3, 16, 48}, Case{4, 4, 48, 64}, Case{1, 1, 0, 16}, Case{3, 99, 32, 64}}) {
    const SongWindow w = barWindow(song, c.from, c.to, {});
    EXPECT_EQ(w.firstTick, c.firstTick);
    EXPECT_EQ(w.endTick, c.endTick);
    Engine engine(song);
    std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
    enterWindow(engine, w, block.data());
    const std::vector<float> part = renderTicks(engine, w.endTick);
    // The song changes its tempo at ticks 32 and 48..51: the stretch is where the whole render had it.
    const size_t offset = starts[size_t(w.firstTick)];
    ASSERT_EQ(part.size(), starts[size_t(w.endTick)] - offset);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + long(offset))) << "bars " << c.from << ".." << c.to;
  }
}

TEST(SongWindow, SoloKeepsTheWayToTheMasterAndSoundsAsTheMachineAlone) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  const SongLayout song = parseSongImage(built.image);
  // kit -> hall -> master; lead -> wobble -> echo -> hall; perc -> echo.
  EXPECT_EQ(machinesMutedForSolo(song, {1}), (std::vector<bool>{false, false, true, true, true, true, false}));
  EXPECT_EQ(machinesMutedForSolo(song, {3}), (std::vector<bool>{false, true, true, false, true, false, false}));

  // Soloed, the kit sounds as in a song where nothing else is connected.
  std::string text = featuresText();
  for (const char* line : {"  - lead -> wobble\n", "  - wobble -> echo 180\n", "  - perc -> echo\n", "  - echo -> hall\n"}) {
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    text.erase(at, std::string(line).size());
  }
  const CompiledSong alone = compileSongText(text, test::songcFixtures() / "alone.yaml");
  const SongLayout aloneSong = parseSongImage(alone.image);
  Engine expected(aloneSong);
  const std::vector<float> kitAlone = renderTicks(expected, 64);

  Engine engine(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(engine, barWindow(song, 1, 4, {1}), block.data());
  const std::vector<float> solo = renderTicks(engine, 64);
  EXPECT_TRUE(solo == kitAlone);
  Engine full(song);
  EXPECT_FALSE(renderTicks(full, 64) == solo);
}

TEST(RenderSummary, PeaksLoudnessAndClippedSamples) {
  constexpr int Volume = 254;
  const double toFloat = 32768.0 / (Volume * 127.0);  // a full-scale 16-bit sample as the engine's float
  {
    // A 1000 Hz sine at -23 dBFS in both channels reads -23 LUFS (EBU Tech 3341).
    RenderSummary summary;
    const double amplitude = std::pow(10.0, -23.0 / 20);
    std::vector<float> block(2 * 44100);
    for (int second = 0, n = 0; second < 20; ++second) {
      for (int i = 0; i < 44100; ++i, ++n)
        block[2 * size_t(i)] = block[2 * size_t(i) + 1] =
            float(amplitude * toFloat * std::sin(2 * std::numbers::pi * 1000.0 * n / 44100));
      summary.add(block.data(), 44100, Volume);
    }
    EXPECT_NEAR(summary.loudnessLufs(), -23.0, 0.1);
    EXPECT_NEAR(summary.samplePeakDb(), -23.0, 0.05);
    EXPECT_EQ(summary.clippedSamples(), 0);
  }
  {
    // Half scale, with one sample over full scale on the left.
    RenderSummary summary;
    std::vector<float> block(2 * 1000, 0.5f);
    block[10] = 1.1f;  // 254 x 1.1 x 127 = 35484: beyond 32767
    summary.add(block.data(), 1000, Volume);
    EXPECT_EQ(summary.clippedSamples(), 1);
    EXPECT_NEAR(summary.samplePeakDb(), 20 * std::log10(32767.0 / 32768), 1e-9);
    EXPECT_EQ(summary.line().rfind("peak -0.0 dBFS, true peak ", 0), 0u) << summary.line();
    EXPECT_NE(summary.line().find(", 1 clipped samples (0.05%)"), std::string::npos) << summary.line();
  }
  RenderSummary silence;
  std::vector<float> zeros(2 * 100, 0.0f);
  silence.add(zeros.data(), 100, Volume);
  EXPECT_EQ(silence.line(), "peak -inf dBFS, true peak -inf dBTP, loudness -inf LUFS, 0 clipped samples (0.00%)");
}

}  // namespace
}  // namespace sp

namespace sp {
namespace {

// Drives a tick source as the stream thread does, tick by tick: the frames of `ticks` ticks.
std::vector<float> streamTicks(TickSource& source, int ticks) {
  std::vector<float> out, block(size_t(Engine::MaxBlockFrames) * 2);
  for (int t = 0; t < ticks; ++t) {
    source.advanceTick();
    const int frames = source.samplesPerTick();
    source.renderBlock(block.data(), frames);
    out.insert(out.end(), block.begin(), block.begin() + 2 * frames);
  }
  return out;
}

TEST(WindowTickSource, LoopsWithoutAGapAndTakesANewSongAtTheNextTick) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  auto image = std::make_shared<const std::vector<uint8_t>>(built.image);
  const SongLayout song = parseSongImage(*image);
  const SongWindow window = barWindow(song, 2, 2, {});  // ticks 16..31

  Engine reference(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(reference, window, block.data());
  const std::vector<float> once = renderTicks(reference, window.endTick);

  WindowTickSource source;
  EXPECT_TRUE(source.silent());
  auto first = prepareWindow(image, window);
  ASSERT_TRUE(source.offer(first, false));
  auto second = prepareWindow(image, window);
  EXPECT_FALSE(source.offer(second, false));  // one offer waits at a time
  ASSERT_TRUE(second);

  // The first window, and the loop's second pass offered while the first plays.
  std::vector<float> played = streamTicks(source, 1);
  ASSERT_TRUE(source.offer(second, false));
  const std::vector<float> rest = streamTicks(source, 2 * 16 - 1);
  played.insert(played.end(), rest.begin(), rest.end());
  std::vector<float> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_TRUE(played == twice);
  EXPECT_EQ(source.programsStarted(), 2);
  EXPECT_EQ(source.latestStartFrame(), long(once.size() / 2));
  source.collectRetired();

  // Past the end: silence, until a program offered "now" starts at the next tick.
  const std::vector<float> quiet = streamTicks(source, 1);
  EXPECT_TRUE(source.silent());
  EXPECT_EQ(quiet.size(), size_t(2 * WindowTickSource::SilentTickFrames));
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float f) { return f == 0.0f; }));
  auto third = prepareWindow(image, barWindow(song, 3, 3, {}));
  ASSERT_TRUE(source.offer(third, true));
  streamTicks(source, 1);
  EXPECT_FALSE(source.silent());
  EXPECT_EQ(source.programsStarted(), 3);
}

// A start inside a tick: the window's first tick is begun in preparation and
// its first frames are dropped; the source plays the rest of that tick, then
// the window's other ticks, and a loop's next pass starts at the same frame.
TEST(WindowTickSource, StartsInsideATickAndLoopsBackToTheSameFrame) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  auto image = std::make_shared<const std::vector<uint8_t>>(built.image);
  const SongLayout song = parseSongImage(*image);
  const SongWindow window = barWindow(song, 2, 2, {});  // ticks 16..31
  ASSERT_EQ(window.ticks(), 16);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  Engine probe(song);
  runSilentlyTo(probe, window.firstTick, block.data());
  probe.advanceTick();
  const int tickFrames = probe.samplesPerTick();

  for (const int skip : {0, 1, 1000, tickFrames - 1}) {
    SCOPED_TRACE("skip " + std::to_string(skip));
    // The reference: the window's first tick split after `skip` frames, the
    // first part dropped, then the other ticks.
    Engine reference(song);
    enterWindow(reference, window, block.data());
    reference.advanceTick();
    if (skip > 0) reference.renderBlock(block.data(), skip);
    reference.renderBlock(block.data(), tickFrames - skip);
    std::vector<float> once(block.begin(), block.begin() + 2 * (tickFrames - skip));
    const std::vector<float> rest = renderTicks(reference, window.endTick);
    once.insert(once.end(), rest.begin(), rest.end());

    auto first = prepareWindow(image, window, skip);
    EXPECT_EQ(first->firstTickFramesLeft, skip > 0 ? tickFrames - skip : 0);
    const long long songStart = first->songStartFrame;
    EXPECT_EQ(songStart, framesOfTicks(song, 0, window.firstTick) + skip);
    WindowTickSource source;
    ASSERT_TRUE(source.offer(first, false));
    std::vector<float> played = streamTicks(source, 1);
    auto second = prepareWindow(image, window, skip);
    ASSERT_TRUE(source.offer(second, false));
    const std::vector<float> more = streamTicks(source, 2 * 16 - 1);
    played.insert(played.end(), more.begin(), more.end());
    std::vector<float> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    ASSERT_EQ(played.size(), twice.size());
    EXPECT_TRUE(played == twice);
    EXPECT_EQ(source.programsStarted(), 2);
    EXPECT_EQ(source.latestStartFrame(), (long long)once.size() / 2);
    EXPECT_EQ(source.latestSongStartFrame(), songStart);
    source.collectRetired();
  }

  // A preparation cancelled from another thread gives nothing.
  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(prepareWindow(image, window, 0, &cancelled), nullptr);
}

// The monitor line's position: the playback clock inside the program heard,
// counted from where that program starts in the song.
TEST(LivePlayback, TheDisplayShowsTheSongsPosition) {
  struct Case {
    int clockMs;
    long long streamStartFrame, songStartFrame;
    int shown;
  };
  const Case cases[] = {
      {0, 0, 0, 0},  // the song from its start: the clock itself
      {1234, 0, 0, 1234},
      {0, 0, 44100, 1000},          // from 1 s, during the lead-in
      {5000, 0, 44100, 6000},       // from 1 s, 5 s later
      {5000, 176400, 44100, 2000},  // a loop's pass from 1 s that started 4 s into the stream
      {5000, 176400, 0, 1000},      // a pass from the song's start
      {3999, 176400, 0, 0},         // never negative
      {100, 0, 22050, 600},         // half a second in: 500 ms
  };
  for (const Case& c : cases)
    EXPECT_EQ(songPositionMs(c.clockMs, c.streamStartFrame, c.songStartFrame), c.shown)
        << c.clockMs << " ms, program at stream frame " << c.streamStartFrame << ", song frame " << c.songStartFrame;
}

}  // namespace
}  // namespace sp
