// Which ticks two versions of a song share: the first tick at which an
// edited song may sound different, machine by machine and row by row.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "format/image_builder.h"
#include "format/song_changes.h"
#include "format/song_image.h"
#include "machines/machine_types.h"
#include "song_images.h"

namespace sp {
namespace {

// The song both versions start from: 64 ticks, a sampler with a wave and
// rows every tick, a clipper on it with rows for 32 ticks, master rows for
// 16 ticks. `edit` changes what a case changes.
struct Version {
  int totalTicks = 64;
  std::vector<std::array<uint8_t, 3>> master = std::vector<std::array<uint8_t, 3>>(16, {200, 8, 137});
  BuilderMachine sampler{TypeSampler, 0, 65535, 1, {}, {test::testWave(0, 4)}};
  BuilderMachine clipper{TypeClipper, 0, 65535, 0, std::vector<std::vector<uint8_t>>(32, {100, 200}), {}};
  int connection = 255;
  bool reversedOrder = false;
  bool extraMachine = false;

  Version() {
    for (int t = 0; t < 64; ++t) sampler.rows.push_back({uint8_t(t % 4 == 0 ? 0x41 : 0), 0, 100, 0, 0});
  }
  std::vector<uint8_t> build() const {
    ImageBuilder b(137, 8, totalTicks);
    b.masterRows(master);
    const int s = b.add(sampler);
    const int c = b.add(clipper);
    if (extraMachine) b.connect(b.add({TypeReverb, 0, 65535, 0, {{200, 100, 100, 100, 0}}, {}}), 0);
    b.connect(s, c, connection);
    b.connect(c, 0);
    if (reversedOrder) b.order({uint8_t(c), uint8_t(s), 0});
    return b.build();
  }
};

TEST(SongChanges, TheFirstTickThatMaySoundDifferent) {
  struct Case {
    const char* name;
    std::function<void(Version&)> edit;
    int expected;
  };
  const Case cases[] = {
      {"nothing", [](Version&) {}, INT_MAX},
      {"the song's length", [](Version& v) { v.totalTicks = 80; }, INT_MAX},
      {"a sampler row", [](Version& v) { v.sampler.rows[40][2] = 90; }, 40},
      {"two rows: the first counts",
       [](Version& v) {
         v.sampler.rows[50][0] = 0x45;
         v.clipper.rows[12][1] = 1;
       },
       12},
      {"a master row", [](Version& v) { v.master[5][0] = 100; }, 5},
      {"master rows added",
       [](Version& v) {
         v.master.push_back({100, 8, 137});
       },
       16},
      {"clipper rows added",
       [](Version& v) {
         v.clipper.rows.push_back({1, 2});
       },
       32},
      {"an active range's end", [](Version& v) { v.clipper.endTick = 48; }, 48},
      {"an active range's start", [](Version& v) { v.sampler.startTick = 20; }, 0},
      {"a connection's amount", [](Version& v) { v.connection = 128; }, 0},
      {"the processing order", [](Version& v) { v.reversedOrder = true; }, 0},
      {"a machine more", [](Version& v) { v.extraMachine = true; }, 0},
      {"a wave", [](Version& v) { v.sampler.waves[0] = test::testWave(0, 4, 7); }, 0},
      {"tracks",
       [](Version& v) {
         v.sampler.trackCount = 2;
         for (auto& row : v.sampler.rows) row.insert(row.end(), {0, 0, 0, 0, 0});
       },
       0},
  };
  const Version original;
  const std::vector<uint8_t> before = original.build();
  for (const Case& c : cases) {
    Version edited;
    c.edit(edited);
    const std::vector<uint8_t> after = edited.build();
    EXPECT_EQ(firstChangedTick(parseSongImage(before), parseSongImage(after)), c.expected) << c.name;
    EXPECT_EQ(firstChangedTick(parseSongImage(after), parseSongImage(before)), c.expected) << c.name << ", undone";
  }
}

}  // namespace
}  // namespace sp
