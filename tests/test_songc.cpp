// songc: dump then build gives back every valid image byte for byte (images
// from the image builder and random ones), and the command line tool's
// build, info, graph and embed.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <set>

#include "app/builtin_song.h"
#include "authoring/song_dump.h"
#include "authoring/song_embed.h"
#include "authoring/song_graph.h"
#include "authoring/song_source.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "machines/machine_params.h"
#include "random_image.h"
#include "run_command.h"
#include "songc_helpers.h"

namespace sp {
namespace {

using test::TempDir;

// Dumps `image` into a fresh directory and builds the source again.
std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& image, std::string* source = nullptr,
                               const DumpOptions& options = {}) {
  const SongLayout song = parseSongImage(image);
  const DumpedSong dumped = dumpSong(song, "test image", {}, options);
  TempDir dir;
  for (const auto& [name, bytes] : dumped.files) test::writeBytes(dir / name, bytes);
  test::writeText(dir / "song.yaml", dumped.source);
  if (source) *source = dumped.source;
  try {
    return compileSongFile(dir / "song.yaml").image;
  } catch (const SongSourceError& e) {
    ADD_FAILURE() << e.what() << "\n" << dumped.source;
    return {};
  }
}

TEST(SongcRoundTrip, BuilderImagesWithTheFormatsCorners) {
  std::vector<std::vector<uint8_t>> images;

  // Only the master, no rows, no ticks.
  images.push_back(ImageBuilder(1, 255, 0).build());

  // A sampler with its waves in slot order 1, 0: a GSM wave of odd length and a
  // decoded length of its own, and a payload whose format is not GSM at all.
  {
    ImageBuilder b(137, 8, 16);
    BuilderWave gsm{1, 12345, gsmWaveFormat(22050), std::vector<uint8_t>(131, 7)};
    BuilderWave odd{0, 3, {}, {1, 2, 3}};
    for (size_t i = 0; i < odd.format.size(); ++i) odd.format[i] = uint8_t(i * 13);
    std::vector<std::vector<uint8_t>> rows(16, std::vector<uint8_t>(15, 0));
    rows[0] = {0x41, 1, 255, 9, 9, 255, 0, 0, 0, 0, 0x4C, 9, 128, 0, 0};  // wave 9 and a 255 volume
    rows[5][13] = 77;                                                     // a kept byte without a note
    const int s = b.add({TypeSampler, 3, 12, 3, rows, {gsm, odd}});
    b.connect(s, 0, 17);
    images.push_back(b.build());
  }

  // Out-of-range bytes, track counts that do not change the row, more effect
  // rows than ticks, fewer generator rows, a negative length, master changes.
  {
    ImageBuilder b(90, 6, -5);
    b.masterRows({{255, 4, 255}, {100, 255, 200}, {255, 255, 255}});
    std::vector<uint8_t> drum(17, 255);
    drum[14] = 0;  // a trigger of 0 clears a pending one: not the same as 255
    b.add({TypeDrumSynth, 0, 65535, 2, {drum, drum}, {}});
    b.add({TypeStereoDelay, 0, 65535, 0, {{0, 0, 0, 0, 0, 255, 1, 2, 3, 4}, std::vector<uint8_t>(10, 255)}, {}});
    std::vector<uint8_t> poly(29 + 10, 0);
    poly[0] = 99;  // unisonCount
    poly[11] = 7;  // filterType
    poly[38] = 0x4F;
    b.add({TypePolySynth, 7, 3, 10, {poly}, {}});
    b.add({TypeReverb, 0, 65535, 4, {{1, 2, 3, 4, 5}, {255, 255, 255, 255, 255}}, {}});
    b.add({TypeRatioShaper, 0, 65535, 0, {{255, 0, 255}}, {}});
    b.add({TypeFoldback, 0, 65535, 0, {}, {}});
    b.order({3, 0, 3, 2, 1, 6, 0});
    b.connect(2, 1).connect(1, 2, 0).connect(0, 3);
    images.push_back(b.build());
  }

  // Long automation: a ramp, a held value, single steps; notes on ten tracks.
  {
    const int ticks = 300;
    ImageBuilder b(137, 8, ticks);
    std::vector<std::vector<uint8_t>> rows(size_t(ticks), std::vector<uint8_t>(29 + 10, 255));
    for (int t = 0; t < ticks; ++t) {
      for (int k = 29; k < 39; ++k) rows[size_t(t)][size_t(k)] = 0;
      rows[size_t(t)][12] = uint8_t(t < 200 ? t * 254 / 199 : 254 - (t - 200));
      if (t % 7 == 0) rows[size_t(t)][25] = uint8_t(t % 254);
      if (t % 3 == 0) rows[size_t(t)][29 + (t / 3) % 10] = uint8_t(t % 2 ? 255 : 0x31 + t % 12);
    }
    b.add({TypePolySynth, 0, 65535, 10, rows, {}});
    images.push_back(b.build());
  }

  for (size_t i = 0; i < images.size(); ++i)
    for (const bool units : {false, true}) {
      std::string source;
      EXPECT_TRUE(roundTrip(images[i], &source, {.units = units}) == images[i]) << "image " << i << "\n" << source;
    }
}

TEST(SongcRoundTrip, RandomValidImages) {
  std::mt19937 rng(20240607);
  for (int i = 0; i < 150; ++i) {
    const std::vector<uint8_t> image = test::randomImage(rng);
    ASSERT_NO_THROW(parseSongImage(image)) << "the generator made an invalid image, case " << i;
    std::string source;
    const std::vector<uint8_t> back = roundTrip(image, &source, {.units = i % 2 == 1});
    ASSERT_TRUE(back == image) << "case " << i << "\n" << source;
  }
}

// Every song source of the tests and docs, and the built-in song: dumped
// with musical values and bars, it builds back to the same bytes, without a
// warning.
TEST(SongcRoundTrip, SourcesDumpedWithUnitsBuildBackToTheirBytes) {
  const std::filesystem::path root = std::filesystem::path(SONGPLAYER_FIXTURES).parent_path().parent_path();
  for (const std::filesystem::path& path :
       {root / "song" / "builtin.yaml", test::songcFixtures() / "features.yaml", test::songcFixtures() / "stems.yaml"}) {
    const CompiledSong compiled = compileSongFile(path);
    const SongLayout song = parseSongImage(compiled.image);
    const DumpedSong dumped = dumpSong(song, path.filename().string(), compiled.machineNames, {.units = true});
    TempDir dir;
    for (const auto& [name, bytes] : dumped.files) test::writeBytes(dir / name, bytes);
    test::writeText(dir / "song.yaml", dumped.source);
    CompiledSong back;
    ASSERT_NO_THROW(back = compileSongFile(dir / "song.yaml")) << path << "\n" << dumped.source;
    EXPECT_TRUE(back.image == compiled.image) << path << "\n" << dumped.source;
    // The same warnings as the source's own (parameters it left unset), no more.
    auto messages = [](const CompiledSong& c) {
      std::multiset<std::string> out;
      for (const SourceMessage& w : c.warnings) out.insert(w.message);
      return out;
    };
    EXPECT_EQ(messages(back), messages(compiled)) << path;
    EXPECT_EQ(back.machineNames, compiled.machineNames);
  }
}

// --- the command line tool -----------------------------------------------------------

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun songc(const std::string& args, const TempDir& dir) {
  const std::string command =
      std::string(SONGC_BINARY) + " " + args + " >" + (dir / "stdout").string() + " 2>" + (dir / "stderr").string();
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::readText(dir / "stdout"), test::readText(dir / "stderr")};
}

TEST(SongcTool, BuildWritesTheSongFileOrReportsFileAndLine) {
  TempDir dir;
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  ToolRun r = songc("build " + source + " -o " + (dir / "f.img").string() + " --depfile " + (dir / "f.d").string(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = test::readBytes(dir / "f.img");
  const CompiledSong compiled = compileSongFile(source);
  EXPECT_TRUE(file == songFileFromImage(compiled.image, compiled.machineNames));
  ASSERT_EQ(songc("build " + source + " --no-names -o " + (dir / "plain.img").string(), dir).status, 0);
  EXPECT_TRUE(test::readBytes(dir / "plain.img") == songFileFromImage(compiled.image));
  const auto depfile = test::readBytes(dir / "f.d");
  EXPECT_NE(std::string(depfile.begin(), depfile.end()).find("tone_gsm.wav"), std::string::npos);

  test::writeText(dir / "bad.yaml",
                  "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n  - {name: x, type: Delay}\n");
  r = songc("build " + (dir / "bad.yaml").string() + " -o " + (dir / "bad.img").string(), dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind((dir / "bad.yaml").string() + ":3: unknown machine type 'Delay'", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.img"));

  test::writeText(dir / "warn.yaml",
                  "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n"
                  "  - {name: s, type: PolySynth}\nconnections:\n  - master -> s\n");
  r = songc("build " + (dir / "warn.yaml").string() + " -o " + (dir / "warn.img").string(), dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, (dir / "warn.yaml").string() +
                       ":5: warning: connection master -> s goes into a generator: its signal is lost\n" +
                       (dir / "warn.yaml").string() +
                       ":3: warning: generator 's' is connected to nothing: it is not heard\n");

  EXPECT_EQ(songc("dump " + (dir / "missing.img").string() + " -o " + (dir / "out").string(), dir).status, 1);
  EXPECT_EQ(songc("frobnicate", dir).status, 2);
}

TEST(SongcTool, InfoIsTheSameSummaryAsThePlayers) {
  TempDir dir;
  const std::string image = (dir / "f.img").string();
  ASSERT_EQ(songc("build " + (test::songcFixtures() / "features.yaml").string() + " -o " + image, dir).status, 0);
  const ToolRun info = songc("info " + image, dir);
  ASSERT_EQ(info.status, 0);
  const std::string player = std::string(SONGPLAYER_BINARY) + " --info --song " + image + " >" + (dir / "player").string();
  ASSERT_EQ(std::system(player.c_str()), 0);
  const auto expected = test::readBytes(dir / "player");
  EXPECT_EQ(info.out, std::string(expected.begin(), expected.end()));
  EXPECT_NE(info.out.find("Machines: 7"), std::string::npos);
}

TEST(SongcTool, GraphShowsMachinesGainsAndLostSignals) {
  ImageBuilder b(120, 4, 8);
  const int synth = b.add({TypePolySynth, 2, 6, 1, {}, {}});
  const int delay = b.add({TypeStereoDelay, 0, 65535, 0, {}, {}});
  b.connect(synth, delay, 51).connect(delay, 0).connect(delay, synth);
  const std::vector<uint8_t> image = b.build();
  const std::string dot = songGraphDot(parseSongImage(image), "g.img");
  EXPECT_EQ(dot.rfind("digraph song {", 0), 0u);
  EXPECT_NE(dot.find("m1 [label=\"polySynth1\\nPolySynth\\norder #1\\nticks 2..6\", shape=box"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m2 [label=\"stereoDelay1\\nStereoDelay\\norder #2\", shape=ellipse"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m0 [label=\"master\\nMaster\", shape=doubleoctagon"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m1 -> m2 [label=\"0.200\"];"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m2 -> m0 [label=\"1.000\"];"), std::string::npos) << dot;
  EXPECT_NE(dot.find("m2 -> m1 [label=\"1.000\", style=dashed, color=red"), std::string::npos) << dot;

  // Built from a source, the graph shows the source's machine names.
  const CompiledSong built = compileSongFile(test::songcFixtures() / "features.yaml");
  const std::string named = songGraphDot(parseSongImage(built.image), "features", built.machineNames);
  EXPECT_NE(named.find("m2 [label=\"lead\\nPolySynth\\norder #3"), std::string::npos) << named;
}

// Reads back the string literal that embedSongSource writes.
std::vector<uint8_t> literalBytes(const std::string& source) {
  std::vector<uint8_t> bytes;
  size_t at = source.find("=\n\"");
  EXPECT_NE(at, std::string::npos);
  bool inside = false;
  for (at += 2; at < source.size(); ++at) {
    const char c = source[at];
    if (!inside) {
      if (c == ';') break;
      if (c == '"') inside = true;
      continue;
    }
    if (c == '"') {
      inside = false;
    } else if (c == '\\') {
      bytes.push_back(uint8_t((source[at + 1] - '0') * 64 + (source[at + 2] - '0') * 8 + (source[at + 3] - '0')));
      at += 3;
    } else {
      bytes.push_back(uint8_t(c));
    }
  }
  return bytes;
}

TEST(SongcTool, EmbeddedSourceHoldsEveryByteAndTheBuiltInSongIsItsSource) {
  std::vector<uint8_t> all;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b));
  all.insert(all.end(), {'1', '\\', '0', '"', '?', '?', '='});
  const std::string source = embedSongSource(all, "x.img");
  EXPECT_TRUE(literalBytes(source) == all);
  EXPECT_NE(source.find("SongFile[" + std::to_string(all.size()) + " + 1]"), std::string::npos);

  // The program's built-in song is its source (song/builtin.yaml unless the
  // build names another), compiled again here by the library rather than by
  // the build's songc and embedding step.
  const auto builtin = builtinSongFile();
  const std::vector<uint8_t> embedded(builtin.begin(), builtin.end());
  const CompiledSong compiled = compileSongFile(BUILTIN_SONG_SOURCE);
  EXPECT_TRUE(embedded == songFileFromImage(compiled.image, compiled.machineNames));
  EXPECT_NO_THROW(parseSongImage(imageFromSongFile(builtin)));
}

TEST(SongcTool, RenderPrintsTheWindowsSummaryAndWritesItsWav) {
  TempDir dir;
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  ToolRun r = songc("render " + source + " --from 2 --to 3 -o " + (dir / "w.wav").string(), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("bars 2-3 of 4 (0:02.0 to 0:05.9, 3.92 s): peak ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" LUFS, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" clipped samples ("), std::string::npos) << r.out;
  const auto wav = test::readBytes(dir / "w.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The window's samples are the whole render's over the same stretch.
  ASSERT_EQ(songc("render " + source + " -o " + (dir / "all.wav").string(), dir).status, 0);
  const auto all = test::readBytes(dir / "all.wav");
  const std::vector<uint8_t> image = compileSongFile(source).image;
  const SongLayout song = parseSongImage(image);
  const size_t offset = 44 + size_t(framesOfTicks(song, 0, 16)) * 4;
  ASSERT_LE(offset + wav.size() - 44, all.size());
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), all.begin() + long(offset)));

  struct Case {
    std::string args;
    int status;
    std::string error;  // standard error's line after the source's warnings
  };
  // A target that cannot be written is refused with its reason.
  std::filesystem::create_directory(dir / "adir");
  const std::string adir = (dir / "adir").string();
  const Case cases[] = {
      {"-o " + adir, 1, "cannot write " + adir + ": it is a directory"},
      {"--solo kick", 2,
       "error: --solo kick: the song has no machine 'kick'; its machines are kit, lead, perc, wobble, "
       "echo, hall"},
      {"--from 5", 2, "error: --from 5: the song has bars 1 to 4"},
      {"--from 3 --to 2", 2, "error: --to 2 lies before --from 3 (a bar range includes both: --from 2 --to 2 is bar 2)"},
      {"--from 0", 2, "error: --from 0: bars count from 1"},
      {"--start 2 --from 1", 2, "error: --start and --from both say where to start: give one"},
      {"-o n.mp4", 2,
       "error: n.mp4: unknown extension .mp4; name the file .wav, .flac, .ogg, .opus or .mp3, or give "
       "--format (wav, wav24, wavf, flac, flac24, ogg, opus, mp3)"},
      {"--format flac", 2, "error: --format goes with -o FILE or --stems DIR"},
  };
  for (const Case& c : cases) {
    r = songc("render " + source + " " + c.args, dir);
    EXPECT_EQ(r.status, c.status) << c.args;
    // After the source's warnings: the message, and for a usage error where the help is.
    const std::string help = c.status == 2 ? "Try 'songc render --help' for the options.\n" : "";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.error.size() + 1 + help.size())), c.error + "\n" + help)
        << c.args;
  }
}

// songc render writes what songplayer writes, through the same writers: the
// format by the extension or --format, the rate by --rate, the audio on
// standard output with "-o -" (the summary then on standard error), or a
// usage error before anything is compiled.
TEST(SongcTool, RenderWritesEveryFormatThePlayerWrites) {
  TempDir dir;
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  const std::vector<uint8_t> image = compileSongFile(source).image;
  const long long frames = framesOfTicks(parseSongImage(image), 16, 48);  // bars 2 and 3
  struct Case {
    std::string args;
    int status;
    std::string file;  // the file the run writes, "" for none
    int sfFormat;      // its format as libsndfile reads it (0: not read back)
    int rate;
    std::string error;  // a part of standard error
  };
  const Case cases[] = {
      {"-o a.flac", 0, "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, ""},
      {"-o b.wav --format wav24", 0, "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, ""},
      {"-o c.ogg --rate 48k", 0, "c.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, ""},
      {"-o d.opus", 0, "d.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, ""},
      {"-o e.mp3", 0, "e.mp3", 0, 44100, ""},
      {"-o - --format flac24 > f.flac", 0, "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, "bars 2-3 of 4"},
      {"-o x.flac.part", 2, "", 0, 0, "error: x.flac.part: unknown extension .part"},
      {"-o x.wav --format flac", 2, "", 0, 0, "error: --format flac writes .flac files, not x.wav"},
      {"-o x.mp3 --rate 96000", 2, "", 0, 0, "error: MP3 holds at most 48000 Hz"},
      {"--format flac", 2, "", 0, 0, "error: --format goes with -o FILE or --stems DIR"},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand("cd '" + dir.path().string() + "' && ( '" SONGC_BINARY "' render " + source +
                                                " --from 2 --to 3 " + c.args + " )");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << "\n" << r.err;
    if (c.file.empty() || c.sfFormat == 0) continue;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir / c.file).c_str(), SFM_READ, &info);
    ASSERT_TRUE(f) << c.args << ": " << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.format, c.sfFormat) << c.args;
    EXPECT_EQ(info.samplerate, c.rate) << c.args;
    // (A FLAC stream's length is "unknown": its header was written first.)
    if (c.rate == 44100 && c.args.find("-o -") == std::string::npos) {
      EXPECT_EQ(info.frames, frames) << c.args;
    }
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "e.mp3"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav") || std::filesystem::exists(dir / "x.mp3"));
}

TEST(SongcTool, DumpNamesTheMachinesAfterTheImagesNamesOrTheNamesFile) {
  TempDir dir;
  const std::string source = (test::songcFixtures() / "features.yaml").string();
  auto dumpedSource = [&](const std::string& image, const std::string& out) {
    const ToolRun r = songc("dump " + image + " -o " + (dir / out).string(), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto bytes = test::readBytes(dir / out / (std::filesystem::path(image).stem().string() + ".yaml"));
    return std::make_pair(std::string(bytes.begin(), bytes.end()), r.err);
  };
  // The names the image carries.
  ASSERT_EQ(songc("build " + source + " -o " + (dir / "f.img").string(), dir).status, 0);
  auto [dumped, err] = dumpedSource((dir / "f.img").string(), "out");
  EXPECT_NE(dumped.find("  - kit -> hall 200\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("order: [perc, kit, lead, wobble, echo, hall]"), std::string::npos) << dumped;
  EXPECT_NE(songc("info " + (dir / "f.img").string(), dir).out.find("  kit -> hall"), std::string::npos);

  // An image without them, and the names file beside it.
  const std::string plain = (dir / "p.img").string();
  ToolRun r = songc("build " + source + " --no-names --names -o " + plain, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir / "p.img.names.yaml"));
  std::tie(dumped, err) = dumpedSource(plain, "out2");
  EXPECT_NE(dumped.find("  - kit -> hall 200\n"), std::string::npos) << dumped;

  // A names file that does not fit the image is left aside with a warning.
  test::writeText(dir / "p.img.names.yaml", "machines: [{name: a, type: Reverb}]\n");
  std::tie(dumped, err) = dumpedSource(plain, "out3");
  EXPECT_EQ(err, (dir / "p.img.names.yaml").string() +
                     ": warning: not used, it names 1 machines, the image has 6 besides the master; the machines are "
                     "named by type\n");
  EXPECT_NE(dumped.find("drumSynth1 -> reverb1 200"), std::string::npos);
}

}  // namespace
}  // namespace sp
