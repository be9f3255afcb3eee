// The C interface over the engine (the web player's): its 16-bit frames are
// the command line's WAV data however they are asked for, seeking lands on the
// exact frame, bad files get the command line's messages, and the song's
// description and levels are what the page draws from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/wav_render.h"
#include "authoring/song_source.h"
#include "format/image_builder.h"
#include "song_player.h"
#include "songc_helpers.h"

namespace sp {
namespace {

struct PlayerDeleter {
  void operator()(SpPlayer* p) const { sp_destroy(p); }
};
using Player = std::unique_ptr<SpPlayer, PlayerDeleter>;

// The command line's render of a song file: the whole WAV file.
std::vector<uint8_t> commandLineWav(const std::vector<uint8_t>& file) {
  test::TempDir dir;
  const SongLayout song = parseSongImage(imageFromSongFile(file));
  Engine engine(song);
  std::FILE* console = std::fopen("/dev/null", "w");
  std::string error;
  const bool ok = renderWav(engine, (dir / "out.wav").string(), console, error);
  std::fclose(console);
  EXPECT_TRUE(ok) << error;
  return test::readBytes(dir / "out.wav");
}

Player load(const std::vector<uint8_t>& file, const char* name = "song.img") {
  Player p(sp_create());
  EXPECT_EQ(sp_load(p.get(), file.data(), file.size(), name), 1) << sp_error(p.get());
  return p;
}

// Frames [from, from + count) of a WAV file's data.
std::vector<uint8_t> wavFrames(const std::vector<uint8_t>& wav, size_t from, size_t count) {
  const auto begin = wav.begin() + std::ptrdiff_t(WavHeaderBytes + from * WavFrameBytes);
  return {begin, begin + std::ptrdiff_t(count * WavFrameBytes)};
}

std::vector<uint8_t> render(SpPlayer* p, int frames) {
  std::vector<uint8_t> out(size_t(frames) * WavFrameBytes);
  out.resize(size_t(sp_render(p, out.data(), frames)) * WavFrameBytes);
  return out;
}

// A song of every machine type with tempo changes (64 ticks, 8 s).
std::vector<uint8_t> featuresSong() {
  return songFileFromImage(compileSongFile(test::songcFixtures() / "features.yaml").image);
}

// Two ticks: the first at 7 beats per minute and one tick per beat (378000
// frames: five engine blocks, the last one partial), then 2414 frames; a
// drum synth struck on both into a reverb whose tail sounds across the blocks.
std::vector<uint8_t> longTickSong(int masterVolume = 200) {
  ImageBuilder b(137, 8, 2);
  b.masterRows({{uint8_t(masterVolume), 1, 7}, {255, 8, 137}});
  BuilderMachine drum;
  drum.type = TypeDrumSynth;
  drum.endTick = 1;
  std::vector<uint8_t> hit(size_t(rowBytesFor(TypeDrumSynth, 0)), 255);
  for (const auto& [param, value] : {std::pair{0, 37}, {1, 3}, {2, 40}, {3, 0}, {4, 200}, {5, 0}, {14, 254}})
    hit[size_t(param)] = uint8_t(value);
  drum.rows = {hit, hit};
  BuilderMachine reverb;
  reverb.type = TypeReverb;
  reverb.rows = {{254, 254, 254, 128, 0}};  // dry, wet, longest feedback, blend (255 keeps)
  const int d = b.add(drum), r = b.add(reverb);
  b.connect(d, r).connect(r, 0);
  return songFileFromImage(b.build());
}

TEST(SongPlayer, FramesAreTheCommandLinesWavDataWhateverTheRequestSizes) {
  for (const auto& file : {featuresSong(), longTickSong()}) {
    const std::vector<uint8_t> wav = commandLineWav(file);
    const size_t frames = (wav.size() - WavHeaderBytes) / WavFrameBytes;
    Player p = load(file);
    ASSERT_EQ(sp_length(p.get()), double(frames));
    // Requests of 1, 127, 128 and 44100 frames in turn; then whatever is left.
    std::vector<uint8_t> all;
    const std::array<int, 4> sizes{1, 127, 128, 44100};
    for (size_t i = 0;; ++i) {
      const auto part = render(p.get(), sizes[i % sizes.size()]);
      if (part.empty()) break;
      all.insert(all.end(), part.begin(), part.end());
      ASSERT_EQ(sp_position(p.get()), double(all.size() / WavFrameBytes));
    }
    EXPECT_EQ(all, wavFrames(wav, 0, frames));
    EXPECT_EQ(sp_render(p.get(), all.data(), 10), 0);  // nothing past the end
    // The header of the same data is the command line's.
    std::array<uint8_t, WavHeaderBytes> header{};
    sp_wav_header(uint32_t(all.size()), header.data());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
  }
}

TEST(SongPlayer, SeekingLandsOnTheExactFrameForwardAndBack) {
  const auto file = longTickSong();
  const std::vector<uint8_t> wav = commandLineWav(file);
  const double length = double((wav.size() - WavHeaderBytes) / WavFrameBytes);
  Player p = load(file);
  // Inside the first block, across a block boundary inside the long tick, at
  // the tick boundary, inside the second tick, back to the start, and the end.
  struct Case {
    double to;
    int frames;
  };
  for (const Case c :
       {Case{5, 100}, {88190, 20}, {377990, 30}, {378000, 10}, {379000, 1414}, {0, 50}, {200000, 128}, {length, 0}}) {
    ASSERT_EQ(sp_seek(p.get(), c.to), c.to);
    EXPECT_EQ(render(p.get(), c.frames), wavFrames(wav, size_t(c.to), size_t(c.frames))) << "seek to " << c.to;
  }
  EXPECT_EQ(sp_seek(p.get(), length + 5), length);  // past the end: the end
  EXPECT_EQ(sp_seek(p.get(), -3), 0);
  EXPECT_EQ(sp_skip(p.get(), 378005), 378005);  // skipping is rendering without output
  EXPECT_EQ(render(p.get(), 7), wavFrames(wav, 378005, 7));
  EXPECT_EQ(sp_tick(p.get()), 1);
}

// The features song edited: `from` replaced by `to` in its source.
std::vector<uint8_t> editedFeaturesSong(const std::string& from, const std::string& to) {
  const auto source = test::songcFixtures() / "features.yaml";
  std::string text = test::readText(source);
  if (!from.empty()) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  return songFileFromImage(compileSongText(text, source).image);
}

// An edit keeps the earlier version's checkpoints up to its first changed
// tick: a seek past it runs from the last one kept, and plays what the
// edited song plays. The features song's ticks last 5512 frames at 120
// beats per minute (44100 * 60 / 480, whole frames) and 5292 at 125; its
// checkpoints lie at tick 0, tick 25 (frame 137800: tick 24 begins 12 frames
// short of 3 s) and one near 6 s; tick 40 begins at frame 218720 (32 ticks
// at 120, 8 at 125).
TEST(SongPlayer, AnEditKeepsTheCheckpointsBeforeItsFirstChangedTick) {
  struct Case {
    const char* name;
    std::string from, to;
    int earlierMute;  // a machine the earlier version muted (0: none)
    int changedTick;
    double covered;
    std::vector<double> kept;  // the checkpoints' frames after the edit
    double seekRun;            // frames a seek to frame 223720 (5000 past tick 40) runs
  };
  const int infinity = 2147483647;
  const std::vector<Case> cases = {
      {"a note at tick 40", "note.1: {40: D-5", "note.1: {40: E-5", 0, 40, 218720, {0, 137800}, 85920},
      {"a connection's amount", "kit -> hall 200", "kit -> hall 190", 0, 0, 0, {0}, 223720},
      {"the same edit, the earlier version heard without the kit",
       "note.1: {40: D-5",
       "note.1: {40: E-5",
       1,
       40,
       0,
       {0},
       223720},
      {"a comment", "# a step, then a ramp", "# changed", 0, infinity, -1, {}, 85920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player earlier = load(featuresSong());
    const int mute[] = {c.earlierMute};
    sp_set_listening(earlier.get(), nullptr, 0, mute, 1);
    const double length = sp_length(earlier.get());
    while (sp_fill_checkpoints(earlier.get(), 44100) < length) {
    }
    ASSERT_EQ(sp_checkpoint_count(earlier.get()), 3);
    const auto file = editedFeaturesSong(c.from, c.to);
    Player later = load(file);
    EXPECT_EQ(sp_first_changed_tick(earlier.get(), later.get()), c.changedTick);
    const double covered = sp_keep_checkpoints_of(later.get(), earlier.get());
    std::vector<double> kept;
    for (int i = 0; i < sp_checkpoint_count(later.get()); ++i) kept.push_back(sp_checkpoint_frame(later.get(), i));
    if (c.changedTick == infinity) {  // all of them, the whole song
      EXPECT_EQ(covered, length);
      EXPECT_EQ(kept.size(), 3u);
    } else {
      EXPECT_EQ(covered, c.covered);
      EXPECT_EQ(kept, c.kept);
    }
    // A seek past the edit runs from the last checkpoint kept and plays the edited song.
    const double target = 223720;
    ASSERT_EQ(sp_seek(later.get(), target), target);
    EXPECT_EQ(sp_seek_run_frames(later.get()), c.seekRun);
    EXPECT_EQ(render(later.get(), 3000), wavFrames(commandLineWav(file), size_t(target), 3000));
  }
}

// What the command line prints on its error stream for a song file.
#ifndef _WIN32
std::string commandLineError(const std::vector<uint8_t>& file, const std::string& name) {
  test::TempDir dir;
  test::writeBytes(dir / name, file);
  const std::string cmd = "cd '" + dir.path().string() + "' && '" SONGPLAYER_BINARY "' --song " + name +
                          " --info > /dev/null 2> stderr.txt < /dev/null";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::string text = test::readText(dir / "stderr.txt");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
#endif

TEST(SongPlayer, BadFilesGetTheCommandLinesMessageAndKeepNoSong) {
  auto truncated = featuresSong();
  truncated.resize(40);
  truncated.insert(truncated.end(), {40, 0, 0, 0});  // a stored length that fits the shortened image
  auto wrongLength = featuresSong();
  wrongLength.back() ^= 1;
  const std::vector<uint8_t> cases[] = {{1, 2, 3}, truncated, wrongLength};
  for (const auto& file : cases) {
    Player p(sp_create());
    EXPECT_EQ(sp_load(p.get(), file.data(), file.size(), "bad.img"), 0);
    const std::string error = sp_error(p.get());
    EXPECT_EQ(error.rfind("error: bad.img: at byte ", 0), 0u) << error;
#ifndef _WIN32
    // The command line's message, through a POSIX shell (not on Windows).
    EXPECT_EQ(error, commandLineError(file, "bad.img"));
#endif
    EXPECT_EQ(sp_info_json(p.get()), nullptr);
    EXPECT_EQ(sp_machine_count(p.get()), 0);
    uint8_t out[16];
    EXPECT_EQ(sp_render(p.get(), out, 4), 0);
  }
  // A good file after a bad one loads.
  Player p(sp_create());
  EXPECT_EQ(sp_load(p.get(), cases[0].data(), cases[0].size(), "bad.img"), 0);
  const auto good = longTickSong();
  EXPECT_EQ(sp_load(p.get(), good.data(), good.size(), "good.img"), 1);
  EXPECT_STREQ(sp_error(p.get()), "");
}

TEST(SongPlayer, DescriptionListsTicksMachinesAndConnections) {
  const auto file = longTickSong();
  Player p = load(file);
  const std::string info = sp_info_json(p.get());
  for (const char* part :
       {"\"beatsPerMinute\":137", "\"ticksPerBeat\":8", "\"totalTicks\":2", "\"frames\":380414",
        "\"tickFrames\":[0,378000,380414]",
        "{\"index\":1,\"type\":1,\"name\":\"drumSynth1\",\"typeName\":\"DrumSynth\","
        "\"generator\":true,\"startTick\":0,\"endTick\":1,\"rows\":2,\"tracks\":0}",
        "{\"index\":2,\"type\":16,\"name\":\"reverb1\",\"typeName\":\"Reverb\",\"generator\":false,", "\"order\":[1,2,0]",
        "\"connections\":[{\"source\":1,\"destination\":2,\"amount\":255,\"lost\":null},"
        "{\"source\":2,\"destination\":0,\"amount\":255,\"lost\":null}]",
        "\"description\":\"Tempo: 137 beats per minute"})
    EXPECT_NE(info.find(part), std::string::npos) << part << "\nin " << info;

  // With the names the song file carries.
  const SongLayout song = parseSongImage(imageFromSongFile(file));
  Player named = load(songFileFromImage(song.image, {"master", "kick", "hall"}));
  const std::string namedInfo = sp_info_json(named.get());
  for (const char* part : {"{\"index\":1,\"type\":1,\"name\":\"kick\",\"typeName\":\"DrumSynth\",",
                           "    1 -> 2   amount 255 (gain 1.000000)  kick -> hall\\n"})
    EXPECT_NE(namedInfo.find(part), std::string::npos) << part << "\nin " << namedInfo;
}

TEST(SongPlayer, LevelsArePeaksOfTheRenderedBlocksOnlyWhileMeasuring) {
  Player p = load(longTickSong());
  ASSERT_EQ(sp_machine_count(p.get()), 3);
  std::vector<uint8_t> out(4096 * WavFrameBytes);
  sp_render(p.get(), out.data(), 4096);
  const float* levels = sp_take_levels(p.get());
  EXPECT_GT(levels[1], 0.1f);                   // the drum sounds
  EXPECT_GT(levels[2], levels[1]);              // the reverb adds its wet signal to the dry one
  EXPECT_EQ(levels[0], levels[2]);              // and is all the master hears, at full amount
  EXPECT_EQ(sp_take_levels(p.get())[1], 0.0f);  // taken: nothing rendered since
  sp_seek(p.get(), 100);
  EXPECT_EQ(sp_take_levels(p.get())[1], 0.0f);  // skipped frames do not count
  sp_skip(p.get(), 100000);
  EXPECT_EQ(sp_take_levels(p.get())[2], 0.0f);
  // Not measuring: the levels and the output stay 0; measuring again, they count.
  sp_seek(p.get(), 0);
  sp_set_measuring(p.get(), 0);
  sp_render(p.get(), out.data(), 4096);
  EXPECT_EQ(sp_take_levels(p.get())[1], 0.0f);
  EXPECT_EQ(sp_take_output(p.get())[0], 0.0f);
  sp_set_measuring(p.get(), 1);
  sp_seek(p.get(), 0);
  sp_render(p.get(), out.data(), 4096);
  EXPECT_GT(sp_take_levels(p.get())[1], 0.1f);
  EXPECT_GT(sp_take_output(p.get())[0], 0.0f);
}

// The master output meter against the 16-bit data it describes. At master
// volume 10 the long-tick song stays below full scale: nothing clips and the
// peak is the loudest sample; at 255 it clips hard: the peak lies above full
// scale and the clipped samples are those written at full scale (a sample can
// also round to 32767 without clipping, so that count bounds them).
TEST(SongPlayer, OutputPeakAndClippedSamplesDescribeThe16BitData) {
  for (const int volume : {10, 255}) {
    Player p = load(longTickSong(volume));
    const int length = int(sp_length(p.get()));
    const std::vector<uint8_t> out = render(p.get(), length);
    int highest = 0;
    long long fullScale = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      const int v = int16_t(uint16_t(out[i] | (out[i + 1] << 8)));
      highest = std::max(highest, std::abs(v));
      if (v == 32767 || v == -32768) ++fullScale;
    }
    const float* o = sp_take_output(p.get());
    if (volume == 10) {
      EXPECT_EQ(o[1], 0.0f);
      EXPECT_NEAR(double(o[0]) * 32768, highest, 0.5);
    } else {
      EXPECT_GT(o[0], 1.0f);
      EXPECT_GT(o[1], 0.0f);
      EXPECT_LE(o[1], float(fullScale));
      EXPECT_GE(o[1], 0.99f * float(fullScale));
    }
    EXPECT_EQ(sp_take_output(p.get())[1], 0.0f) << "taken: nothing rendered since";
  }
}

TEST(SongPlayer, FileSizeIsCheckedAgainstTheCommandLinesLimitBeforeReading) {
  Player p(sp_create());
  EXPECT_EQ(sp_check_file_size(p.get(), 64.0 * 1024 * 1024, "big.img"), 1);
  EXPECT_EQ(sp_check_file_size(p.get(), 64.0 * 1024 * 1024 + 1, "big.img"), 0);
  const std::string error = sp_error(p.get());
  EXPECT_EQ(error, "error: cannot read big.img: larger than 64 MiB, the limit for song image files");
#ifndef _WIN32
  {
    // The command line's message for a file of that size (sparse: no disk).
    test::TempDir dir;
    std::filesystem::path big = dir / "big.img";
    test::writeBytes(big, {});
    std::filesystem::resize_file(big, 64 * 1024 * 1024 + 1);
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && '" SONGPLAYER_BINARY "' --song big.img --info > /dev/null 2> stderr.txt < /dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test::readText(dir / "stderr.txt"), error + "\n");
  }
#endif
  // 1.5 GB: refused by its size alone.
  EXPECT_EQ(sp_check_file_size(p.get(), 1.5e9, "huge.img"), 0);
}

}  // namespace
}  // namespace sp
