// The song's length in frames and its longest tick, from the master rows in
// closed form: a song of 2^31-1 ticks is measured, and refused where it is too
// long, at once.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "format/song_info.h"
#include "run_command.h"
#include "song_images.h"
#include "songc_helpers.h"

namespace sp {
namespace {

using Rows = std::vector<std::array<uint8_t, 3>>;  // volume, ticks per beat, beats per minute

TEST(SongLength, FramesAndLongestTickFollowTheMasterRows) {
  struct Case {
    int bpm, tpb, ticks;
    Rows rows;
    long long frames;
    int longest;
  };
  const Case cases[] = {
      // 2646000 / (137 x 8) = 2414 frames a tick.
      {137, 8, 10, {}, 24140, 2414},
      {137, 8, 0, {}, 0, 2414},
      {137, 8, -5, {}, 0, 2414},
      {137, 8, INT_MAX, {}, 2147483647LL * 2414, 2414},
      // Row 0 slows to 120 x 4 (5512), row 1 keeps it (255), row 2 goes to 254 x 254 (41).
      {137, 8, 5, {{255, 4, 120}, {200, 255, 255}, {255, 254, 254}}, 5512 + 5512 + 41 + 41 + 41, 5512},
      {137, 8, INT_MAX, {{255, 4, 120}, {200, 255, 255}, {255, 254, 254}}, 5512 + 5512 + 41LL * (INT_MAX - 2), 5512},
      // Rows past the end count for the longest tick (playback goes on) but not the length.
      {137, 8, 2, {{255, 255, 255}, {255, 255, 255}, {255, 1, 1}}, 2 * 2414, 2646000},
  };
  for (const Case& c : cases) {
    ImageBuilder b(c.bpm, c.tpb, c.ticks);
    b.masterRows(c.rows);
    const std::vector<uint8_t> image = b.build();
    const SongLayout song = parseSongImage(image);
    EXPECT_EQ(songFrames(song), c.frames) << c.ticks << " ticks, " << c.rows.size() << " rows";
    EXPECT_EQ(longestTickFrames(song), c.longest) << c.ticks << " ticks, " << c.rows.size() << " rows";
  }
}

// Stretches of a song and the tick a frame falls in: ticks of 5512, 5512,
// 41, 41, 41 frames (the master rows of the case above).
TEST(SongLength, StretchesAndTheTickThatHoldsAFrame) {
  ImageBuilder b(137, 8, 5);
  b.masterRows({{255, 4, 120}, {200, 255, 255}, {255, 254, 254}});
  const std::vector<uint8_t> image = b.build();
  const SongLayout song = parseSongImage(image);
  struct Stretch {
    long long first, end, frames;
  };
  for (const Stretch& s : {Stretch{0, 5, 11147}, {1, 4, 5594}, {2, 2, 0}, {3, 9, 6 * 41}, {7, 9, 2 * 41}})
    EXPECT_EQ(framesOfTicks(song, s.first, s.end), s.frames) << s.first << ".." << s.end;
  struct Heard {
    int firstTick;
    long long frames;
    int tick;
  };
  const Heard cases[] = {
      {0, 0, 0},     {0, 5511, 0},  {0, 5512, 1},       {0, 11023, 1}, {0, 11024, 2}, {0, 11065, 3},
      {0, 11146, 4}, {0, 11147, 5}, {0, 1000000000, 5}, {2, 40, 2},    {2, 41, 3},    {1, 5512, 2},
  };
  for (const Heard& h : cases)
    EXPECT_EQ(tickAfterFrames(song, h.firstTick, h.frames), h.tick) << "tick " << h.firstTick << " + " << h.frames;
}

// Walking 2^31-1 ticks one by one takes seconds of CPU time; the closed form
// answers in microseconds. A render goes at most 24 hours into a song, in
// every format and for --measure: a longer song is refused before anything
// is rendered, and --end renders a part of it. The limit is on CPU time
// (ulimit -t), which the machine's load does not stretch: a program past it
// is killed.
TEST(SongLength, LongSongsAreMeasuredAndRefusedAtOnce) {
  test::TempDir dir;
  const std::string image = (dir / "long.img").string();
  test::writeBytes(image, songFileFromImage(ImageBuilder(137, 8, INT_MAX).build()));
  const std::string cpuLimit = "ulimit -t 2; ";
  const std::string player = std::string(SONGPLAYER_BINARY) + " -q --song " + image;
  const std::string refused =
      "long.img: the song is 1360 days long; a render goes at most 24 hours into a song: give "
      "--end (e.g. --end 10:00) for a part of it";
  struct Case {
    std::string command;
    int status;
    std::string expected;  // in stdout or stderr
  };
  std::vector<Case> cases = {
      {std::string(SONGPLAYER_BINARY) + " --info --song " + image, 0, "Length: 2147483647 ticks, 117551599.180 seconds"},
      {std::string(SONGC_BINARY) + " info " + image, 0, "Length: 2147483647 ticks, 117551599.180 seconds"},
      {player + " --info --measure", 1, "error: --measure: " + image + ": the song is 1360 days long"},
      {player + " -o " + (dir / "long.wav").string(), 1, refused},
      {player + " --stems " + (dir / "stems").string(), 1, refused},
      // Within the limit, WAV's own: 4 GiB.
      {player + " -o " + (dir / "long.wav").string() + " --end 7:00:00", 1, "the song is too long for a WAV file"},
  };
  for (const char* extension : {".flac", ".ogg", ".opus", ".wav"}) {
    const std::string file = (dir / "long").string() + extension;
    cases.push_back({player + " -o " + file, 1, refused});
    cases.push_back({player + " -o " + file + " --end 0.1", 0, ""});
  }
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand(cpuLimit + c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << c.command << "\n" << r.out << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "stems" / "00-Master.wav"));
  EXPECT_EQ(std::filesystem::file_size(dir / "long.wav"), 44u + 4410u * 4u);
}

}  // namespace
}  // namespace sp
