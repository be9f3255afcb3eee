// Live playback's programs from checkpoints: a seek, a loop's next pass and
// a new version of the song after an edit are prepared by restoring a
// checkpoint and running forward only from there (the frames run silently
// are counted by the program), and what each program plays is the render
// from its first frame, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/live_programs.h"
#include "app/window_tick_source.h"
#include "authoring/song_source.h"
#include "dsp/sample_rate.h"
#include "engine/engine.h"
#include "format/song_changes.h"
#include "format/song_info.h"
#include "render_compare.h"
#include "songc_helpers.h"
#include "test_files.h"

namespace sp {
namespace {

using Image = std::shared_ptr<const std::vector<uint8_t>>;

// Checkpoints every quarter second of song time (11025 frames), at the
// first tick boundary at least that far from the one before. The
// every-machine song's ticks: 2646000 / (120 x 4) = 5512 frames (ticks
// 0..7, from frame 0), 2646000 / (131 x 4) = 5049 (ticks 8..15, from frame
// 44096), 2646000 / 25 = 105840 (tick 16, from frame 84488; rendered in
// two blocks, the second from frame 172688); 190328 frames in all.
// A program's preparation then runs from the latest checkpoint before the
// tick holding its start: less than 11025 frames before that tick's start.
const CheckpointSettings Quarter{0.25, size_t(64) << 20};

std::string everyMachineText() { return test::readText(test::songcFixtures() / "every_machine.yaml"); }

Image compiled(const std::string& text) {
  return std::make_shared<const std::vector<uint8_t>>(
      compileSongText(text, test::songcFixtures() / "every_machine.yaml").image);
}

SongWindow wholeWindow(const Image& image) { return wholeSong(parseSongImage(*image)); }

// The render's floats from the song's frame `from` on, `frames` of them.
std::vector<float> rendered(const Image& image, long long from, long long frames) {
  Engine engine(parseSongImage(*image));
  std::vector<float> block(size_t(engine.blockFrames()) * 2), out;
  long long at = 0;
  while ((long long)out.size() < 2 * frames && engine.position() < engine.totalTicks())
    renderTick(engine, block.data(), [&](int n) {
      for (int i = 0; i < n; ++i, ++at)
        if (at >= from && (long long)out.size() < 2 * frames)
          out.insert(out.end(), &block[size_t(2 * i)], &block[size_t(2 * i + 2)]);
      return true;
    });
  return out;
}

// What `program` plays, its first `frames` frames, as the stream thread
// takes them from the tick source.
std::vector<float> played(std::unique_ptr<WindowProgram> program, long long frames) {
  WindowTickSource source;
  EXPECT_TRUE(source.offer(program, WindowTickSource::Start::AfterWindow));
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2), out;
  int volume = 0;
  while ((long long)out.size() < 2 * frames) {
    const int n = source.renderNextBlock(block.data(), (long long)out.size() / 2, volume);
    out.insert(out.end(), block.begin(), block.begin() + 2 * std::min<long long>(n, frames - (long long)out.size() / 2));
  }
  return out;
}

void fillAll(LivePrograms& programs) {
  while (programs.fillSlice(SampleRate / 4)) {
  }
}

// Seeks after the background pass: less than a quarter second and the way
// into the target's tick run silently.
TEST(LivePrograms, SeeksAfterTheBackgroundPassRunLittleAndPlayTheRender) {
  const Image image = compiled(everyMachineText());
  const SongWindow window = wholeWindow(image);
  LivePrograms programs(image, window, 0, false, Quarter);
  fillAll(programs);
  EXPECT_EQ(programs.coveredFrames(), 190328);
  struct Case {
    long long target;  // song frame
    long long mostSilent;
  };
  // 1234 frames into tick 3; at tick 12's start; 561 frames into tick 15;
  // 90000 into the slow last tick, in its second block.
  for (const Case c :
       {Case{17770, 11025 + 1234}, Case{64292, 11025}, Case{80000, 11025 + 561}, Case{174488, 11025 + 90000}}) {
    SCOPED_TRACE(c.target);
    std::unique_ptr<WindowProgram> program = programs.prepareFrom(c.target);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->songStartFrame, c.target);
    EXPECT_LT(program->silentFrames, c.mostSilent);
    const long long frames = std::min(20000LL, songFrames(parseSongImage(*image)) - c.target);
    EXPECT_EQ(test::firstDifference(played(std::move(program), frames), rendered(image, c.target, frames)), -1);
  }
}

// Before any background pass: a seek far ahead runs from the start, and
// leaves checkpoints behind, so a seek back then runs little.
TEST(LivePrograms, ASeekLeavesCheckpointsBehindForTheNextOne) {
  const Image image = compiled(everyMachineText());
  LivePrograms programs(image, wholeWindow(image), 0, false, Quarter);
  EXPECT_EQ(programs.prepareFrom(80000)->silentFrames, 80000);
  // Boundaries at most 5512 frames apart: a checkpoint at least every 16536
  // frames of the 79439 before tick 15.
  EXPECT_GE(programs.checkpointCount(), 6);
  // 1416 frames into tick 7.
  std::unique_ptr<WindowProgram> back = programs.prepareFrom(40000);
  EXPECT_LT(back->silentFrames, 11025 + 1416);
  EXPECT_EQ(test::firstDifference(played(std::move(back), 30000), rendered(image, 40000, 30000)), -1);
}

// A loop of ticks 8..15: its first pass runs from the song's start, every
// later pass restores the loop's start and runs nothing; all play the
// render of the window, for a start at the window's first tick and inside it.
TEST(LivePrograms, EveryLoopPassAfterTheFirstRestoresTheLoopsStart) {
  const Image image = compiled(everyMachineText());
  const SongLayout song = parseSongImage(*image);
  const SongWindow loop{8, 16, {}};
  const long long tick8 = 44096, tick16 = 84488;
  for (const int skip : {0, 777}) {
    SCOPED_TRACE(skip);
    LivePrograms programs(image, loop, skip, false, Quarter);
    const std::vector<float> expected = rendered(image, tick8 + skip, tick16 - tick8 - skip);
    for (int pass = 1; pass <= 3; ++pass) {
      std::unique_ptr<WindowProgram> program = programs.nextPass();
      EXPECT_EQ(program->silentFrames, pass == 1 ? tick8 + skip : 0) << "pass " << pass;
      EXPECT_EQ(test::firstDifference(played(std::move(program), tick16 - tick8 - skip), expected), -1) << "pass " << pass;
    }
  }
  EXPECT_EQ(framesOfTicks(song, 0, 8), tick8);
  EXPECT_EQ(framesOfTicks(song, 0, 16), tick16);
}

// An edit (songc play --watch): the new version keeps the old one's
// checkpoints up to the first changed tick and plays on from tick 15 after
// a run from the last of them; an edit of the first row keeps none.
TEST(LivePrograms, ANewVersionKeepsTheCheckpointsBeforeTheFirstChangedTick) {
  const std::string text = everyMachineText();
  struct Case {
    std::string from, to;
    int changedTick;
    long long mostSilent;
  };
  const Case cases[] = {
      // A tempo change at tick 14 (frame 74390; ticks 14 and 15 now 2646000
      // / 560 = 4725 frames): the checkpoints up to it stay, the last less
      // than 11025 frames before it; tick 15 starts at frame 79115.
      {"beatsPerMinute: {8: 131, 16: 25}", "beatsPerMinute: {8: 131, 14: 140, 16: 25}", 14, 4725 + 11025},
      // The master's volume from the first row: nothing stays, the run is
      // from the start to tick 15 at frame 79439.
      {"params: {volume: 50,", "params: {volume: 60,", 0, 79439 + 1},
  };
  const Image before = compiled(text);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string edited = text;
    edited.replace(edited.find(c.from), c.from.size(), c.to);
    const Image after = compiled(edited);
    ASSERT_EQ(firstChangedTick(parseSongImage(*before), parseSongImage(*after)), c.changedTick);
    LivePrograms old(before, wholeWindow(before), 0, false, Quarter);
    fillAll(old);
    LivePrograms fresh(after, wholeWindow(after), 0, false, Quarter);
    const int kept = fresh.takeCheckpointsOf(old, c.changedTick);
    EXPECT_EQ(kept > 0, c.changedTick > 0);
    const long long from = framesOfTicks(parseSongImage(*after), 0, 15);
    std::unique_ptr<WindowProgram> program = fresh.prepare(15, parseSongImage(*after).totalTicks, 0);
    EXPECT_LT(program->silentFrames, c.mostSilent);
    EXPECT_EQ(test::firstDifference(played(std::move(program), 20000), rendered(after, from, 20000)), -1);
  }
}

}  // namespace
}  // namespace sp
