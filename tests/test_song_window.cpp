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

#include "app/program_timeline.h"
#include "app/render_summary.h"
#include "app/song_time.h"
#include "app/window_tick_source.h"
#include "authoring/song_source.h"
#include "dsp/pcm16.h"
#include "engine/engine.h"
#include "engine/song_window.h"
#include "format/song_info.h"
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

// Drives a tick source as the stream thread does, block by block (a switch
// to a program heard at once looked for before each): at least `frames`
// frames, counted on from `streamFrame`.
std::vector<float> streamFrames(WindowTickSource& source, long long frames, long long& streamFrame) {
  std::vector<float> out, block(size_t(Engine::MaxBlockFrames) * 2);
  for (long long done = 0; done < frames;) {
    source.startsProgramNow();
    int volume = 0;
    const int n = source.renderNextBlock(block.data(), streamFrame, volume);
    out.insert(out.end(), block.begin(), block.begin() + 2 * n);
    done += n;
    streamFrame += n;
  }
  return out;
}

std::vector<float> concat(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

using Start = WindowTickSource::Start;

TEST(WindowTickSource, LoopsWithoutAGapAndTakesANewSongAtOnce) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  auto image = std::make_shared<const std::vector<uint8_t>>(built.image);
  const SongLayout song = parseSongImage(*image);
  const SongWindow window = barWindow(song, 2, 2, {});  // ticks 16..31

  Engine reference(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(reference, window, block.data());
  const std::vector<float> once = renderTicks(reference, window.endTick);
  const long long onceFrames = (long long)once.size() / 2;

  WindowTickSource source;
  EXPECT_TRUE(source.silent());
  auto first = prepareWindow(image, window);
  first->id = 1;
  ASSERT_TRUE(source.offer(first, Start::AfterWindow));
  auto second = prepareWindow(image, window);
  second->id = 2;
  EXPECT_FALSE(source.offer(second, Start::AfterWindow));  // one offer of a kind waits at a time
  ASSERT_TRUE(second);

  // The first window, and the loop's second pass offered while the first plays.
  long long frame = 0;
  std::vector<float> played = streamFrames(source, 1, frame);
  ASSERT_TRUE(source.offer(second, Start::AfterWindow));
  played = concat(played, streamFrames(source, 2 * onceFrames - (long long)played.size() / 2, frame));
  EXPECT_TRUE(played == concat(once, once));
  EXPECT_EQ(source.programsStarted(), 2);
  EXPECT_EQ(source.programStart(0).id, 1);
  EXPECT_EQ(source.programStart(0).streamFrame, 0);
  EXPECT_EQ(source.programStart(1).id, 2);
  EXPECT_EQ(source.programStart(1).streamFrame, onceFrames);
  source.collectRetired();

  // Past the end: silence from the window's end on.
  const std::vector<float> quiet = streamFrames(source, 1, frame);
  EXPECT_TRUE(source.silent());
  EXPECT_EQ(source.endedAt(), 2 * onceFrames);
  EXPECT_EQ(quiet.size(), size_t(2 * WindowTickSource::SilentTickFrames));
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float f) { return f == 0.0f; }));

  // A program offered "now" starts at the next block, in the middle of a
  // window as well; a loop's next pass still waits for that window's end.
  auto third = prepareWindow(image, barWindow(song, 3, 3, {}));
  third->id = 3;
  ASSERT_TRUE(source.offer(third, Start::Now));
  EXPECT_TRUE(source.startsProgramNow());
  EXPECT_FALSE(source.startsProgramNow());
  streamFrames(source, 1, frame);
  EXPECT_FALSE(source.silent());
  auto fourth = prepareWindow(image, window);
  fourth->id = 4;
  auto fifth = prepareWindow(image, window);
  fifth->id = 5;
  ASSERT_TRUE(source.offer(fourth, Start::AfterWindow));
  ASSERT_TRUE(source.offer(fifth, Start::Now));
  const long long fifthAt = frame;
  const std::vector<float> cut = streamFrames(source, onceFrames + 1, frame);
  EXPECT_TRUE(std::vector<float>(cut.begin(), cut.begin() + std::ptrdiff_t(once.size())) == once);
  EXPECT_EQ(source.programsStarted(), 5);
  EXPECT_EQ(source.programStart(3).id, 5);
  EXPECT_EQ(source.programStart(3).streamFrame, fifthAt);
  EXPECT_EQ(source.programStart(4).id, 4);
  EXPECT_EQ(source.programStart(4).streamFrame, fifthAt + onceFrames);
  // A waiting offer can be taken back.
  auto sixth = prepareWindow(image, window);
  ASSERT_TRUE(source.offer(sixth, Start::Now));
  EXPECT_NE(source.withdraw(Start::Now), nullptr);
  EXPECT_FALSE(source.startsProgramNow());
  source.collectRetired();
}

// A start inside a tick: the window's first tick is rendered whole in
// preparation, as the render renders it, and its first frames are dropped;
// the source plays the rest of that tick, then the window's other ticks, and
// a loop's next pass starts at the same frame.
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
    // The reference: the window's ticks as rendered, the first `skip` frames dropped.
    Engine reference(song);
    enterWindow(reference, window, block.data());
    std::vector<float> all = renderTicks(reference, window.endTick);
    const std::vector<float> once(all.begin() + 2 * skip, all.end());

    auto first = prepareWindow(image, window, skip);
    EXPECT_EQ(first->startBlockFrames, skip > 0 ? tickFrames - skip : 0);
    const long long songStart = first->songStartFrame;
    EXPECT_EQ(songStart, framesOfTicks(song, 0, window.firstTick) + skip);
    WindowTickSource source;
    ASSERT_TRUE(source.offer(first, Start::AfterWindow));
    long long frame = 0;
    std::vector<float> played = streamFrames(source, 1, frame);
    auto second = prepareWindow(image, window, skip);
    ASSERT_TRUE(source.offer(second, Start::AfterWindow));
    played = concat(played, streamFrames(source, (long long)once.size() - (long long)played.size() / 2, frame));
    ASSERT_EQ(played.size(), 2 * once.size());
    EXPECT_TRUE(played == concat(once, once));
    EXPECT_EQ(source.programsStarted(), 2);
    EXPECT_EQ(source.programStart(1).streamFrame, (long long)once.size() / 2);
    source.collectRetired();
  }

  // A preparation cancelled from another thread gives nothing.
  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(prepareWindow(image, window, 0, &cancelled), nullptr);
}

// A window that plays its tails: after its last tick the engine plays on
// until its output has been silent (0 in 16 bits) for a second, and the
// window ends at the tick where that second is complete.
TEST(WindowTickSource, TailsPlayUntilASecondOfSilence) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  auto image = std::make_shared<const std::vector<uint8_t>>(built.image);
  const SongLayout song = parseSongImage(*image);
  const SongWindow window{40, song.totalTicks, {}};
  // The reference: the engine on past the end, tick by tick, until a second
  // of silence after the last tick.
  Engine reference(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(reference, window, block.data());
  std::vector<float> expected = renderTicks(reference, song.totalTicks);
  long long silentRun = 0;
  while (silentRun < TailSilenceFrames) {
    renderTick(reference, block.data(), [&](int n) {
      bool silent = true;
      for (int i = 0; i < 2 * n; ++i) {
        expected.push_back(block[size_t(i)]);
        silent = silent && convertToPcm16(block[size_t(i)], reference.masterVolume()) == 0;
      }
      silentRun = silent ? silentRun + n : 0;
      return true;
    });
  }
  ASSERT_LT((long long)expected.size() / 2, 30LL * SampleRate) << "the tail takes too long for this test";

  auto program = prepareWindow(image, window);
  program->playsTail = true;
  WindowTickSource source;
  ASSERT_TRUE(source.offer(program, Start::AfterWindow));
  long long frame = 0;
  const std::vector<float> played = streamFrames(source, (long long)expected.size() / 2, frame);
  EXPECT_TRUE(played == expected);
  EXPECT_FALSE(source.silent());
  streamFrames(source, 1, frame);
  EXPECT_TRUE(source.silent());
  EXPECT_EQ(source.endedAt(), (long long)expected.size() / 2);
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

// Which program is heard: the latest started at or before the frame heard;
// a start that a cut (a seek) placed before later starts removes them
// (they were dropped before they were heard); programs two starts back are
// forgotten; withdrawn and unknown programs never appear.
TEST(ProgramTimeline, TheProgramHeardAndItsSongFrame) {
  ProgramTimeline timeline;
  const auto image = std::make_shared<const std::vector<uint8_t>>();
  EXPECT_EQ(timeline.heardAtFrame(0), nullptr);
  timeline.offered(1, 1000, image);
  timeline.offered(2, 0, image);  // a loop's next pass
  timeline.offered(3, 50000, image);
  timeline.started(1, 0);
  timeline.started(2, 20000);
  EXPECT_EQ(timeline.heardAtFrame(-100), nullptr);  // the lead-in
  EXPECT_EQ(timeline.heardAtFrame(19999)->id, 1);
  EXPECT_EQ(timeline.heardAtFrame(20000)->id, 2);
  EXPECT_EQ(timeline.heardAtFrame(20000)->songStart, 0);
  // A seek cut in at 15000, before the next pass was heard: it is gone.
  timeline.started(3, 15000);
  EXPECT_EQ(timeline.heardAtFrame(20000)->id, 3);
  EXPECT_EQ(timeline.heardAtFrame(14999)->id, 1);
  EXPECT_EQ(timeline.programsKept(), 2u);
  timeline.offered(4, 0, image);
  timeline.withdrawn(4);
  timeline.started(4, 30000);  // withdrawn: never heard
  timeline.started(9, 30000);  // never offered
  EXPECT_EQ(timeline.heardAtFrame(40000)->id, 3);
  timeline.offered(5, 0, image);
  timeline.offered(6, 0, image);
  timeline.started(5, 60000);
  timeline.started(6, 70000);
  EXPECT_EQ(timeline.heardAtFrame(70000)->id, 6);
  EXPECT_EQ(timeline.programsKept(), 2u);  // 5, and 6 heard
  EXPECT_EQ(timeline.heardAtFrame(65000)->id, 5);
  // By the clock: a program counts from the ms its first frame lies in.
  EXPECT_EQ(timeline.heardAtMs(1587)->id, 6);  // 70000 frames: 1587.3 ms
  EXPECT_EQ(timeline.heardAtMs(1586)->id, 5);
}

// The bar and beat heard: bars of four beats at the song's starting ticks
// per beat, the tempo changes of the master rows applied to the frames.
TEST(SongTime, BarAndBeatOfAFrame) {
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  const SongLayout song = parseSongImage(built.image);  // 4 ticks a beat, 120 bpm (5512 frames a tick)
  const std::pair<long long, BarBeat> cases[] = {
      {0, {1, 1}},
      {4 * 5512 - 1, {1, 1}},
      {4 * 5512, {1, 2}},
      {16 * 5512, {2, 1}},
      {framesOfTicks(song, 0, 33), {3, 1}},  // past the tempo change at tick 32
      {framesOfTicks(song, 0, 37), {3, 2}},
      {songFrames(song) + 100000, {5, 1}},  // past the end: the tick after the last (64)
  };
  for (const auto& [frame, expected] : cases) {
    const BarBeat at = barBeatOfFrame(song, frame);
    EXPECT_EQ(at.bar, expected.bar) << "frame " << frame;
    EXPECT_EQ(at.beat, expected.beat) << "frame " << frame;
  }
}

}  // namespace
}  // namespace sp
