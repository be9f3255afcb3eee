// The command line: the render switch rule, the options, and the program's
// messages and exit statuses for bad input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/options.h"
#include "authoring/song_source.h"
#include "run_command.h"
#include "song_images.h"
#include "songc_helpers.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

ParseResult parse(std::vector<const char*> args) { return parseOptions(int(args.size()), args.data()); }

TEST(CommandLine, RenderSwitchIsASubstringOfAnArgumentThatIsNoOptionValue) {
  struct Case {
    std::vector<const char*> args;
    bool render;
  };
  const std::vector<Case> cases = {
      {{"songplayer"}, false},
      {{"songplayer", "-render"}, true},
      {{"songplayer", "--render"}, true},
      {{"songplayer", "x-renderx"}, true},
      {{"/opt/my-render/songplayer"}, true},
      {{"songplayer", "-Render"}, false},
      {{"songplayer", "-", "render"}, false},
      // Option values, separate or attached, are names: never the switch.
      {{"songplayer", "--song", "my-render.img"}, false},
      {{"songplayer", "--song=my-render.img"}, false},
      {{"songplayer", "-o", "a-render.wav"}, false},
      {{"songplayer", "-oa-render.wav"}, false},
      {{"songplayer", "--output=a-render.wav"}, false},
      {{"songplayer", "--audio-device", "hw-render"}, false},
      {{"songplayer", "--song", "my-render.img", "-render"}, true},
      {{"songplayer", "--info-render"}, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(selectsRenderMode(int(c.args.size()), c.args.data()), c.render) << line;
  }
}

TEST(CommandLine, OptionValuesThatContainTheSwitchAreKept) {
  const ParseResult r = parse({"songplayer", "--song=x-render.img", "--output=y-render.wav"});
  ASSERT_FALSE(r.exitStatus);
  EXPECT_FALSE(r.options.render);
  EXPECT_EQ(r.options.song, "x-render.img");
  EXPECT_EQ(r.options.output, "y-render.wav");
}

TEST(CommandLine, EmptyOptionValuesAreUsageErrors) {
  struct Case {
    std::vector<const char*> args;
    std::string option;
  };
  const std::vector<Case> cases = {
      {{"songplayer", "--song", ""}, "--song"},
      {{"songplayer", "--song="}, "--song"},
      {{"songplayer", "-render", "-o", ""}, "--output"},
      {{"songplayer", "--output="}, "--output"},
      {{"songplayer", "--audio-device", ""}, "--audio-device"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const ParseResult r = parse(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.exitStatus, 2) << c.option;
    EXPECT_EQ(err.rfind("error: " + c.option, 0), 0u) << err;
  }
}

TEST(CommandLine, OptionsBesideTheSwitch) {
  const ParseResult r = parse({"songplayer", "x-render", "--song", "a-render.img", "-o", "out.wav", "--info"});
  ASSERT_FALSE(r.exitStatus);
  EXPECT_TRUE(r.options.render);
  EXPECT_EQ(r.options.song, "a-render.img");
  EXPECT_EQ(r.options.output, "out.wav");
  EXPECT_TRUE(r.options.info);
  EXPECT_EQ(parse({"songplayer", "--output", "x.wav"}).options.output, "x.wav");
  EXPECT_FALSE(r.options.verbose);
  EXPECT_TRUE(parse({"songplayer", "--verbose"}).options.verbose);
}

TEST(CommandLine, UnknownOptionIsAUsageError) {
  testing::internal::CaptureStderr();
  const ParseResult r = parse({"songplayer", "--bogus"});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(err.find("Usage"), std::string::npos);
}

// Runs the songplayer binary in `dir`; returns the exit status and fills
// Every sample of an audio file, decoded by libsndfile to the end (a
// streamed FLAC file does not give its length up front).
std::vector<float> decodeAll(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<float> all, block(4096 * size_t(info.channels));
  for (sf_count_t n; (n = sf_readf_float(f, block.data(), 4096)) > 0;)
    all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(n * info.channels));
  sf_close(f);
  return all;
}

// stdout and stderr.
int runProgram(const fs::path& dir, const std::string& args, std::string& out, std::string& err) {
  const std::string cmd =
      "cd '" + dir.string() + "' && '" SONGPLAYER_BINARY "' " + args + " > stdout.txt 2> stderr.txt </dev/null";
  const int status = std::system(cmd.c_str());
  auto slurp = [&](const char* name) {
    std::string s = test::readText(dir / name);
    fs::remove(dir / name);
    return s;
  };
  out = slurp("stdout.txt");
  err = slurp("stderr.txt");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Program : public ::testing::Test {
 protected:
  void writeSong(const std::string& name, const std::vector<uint8_t>& bytes) { test::writeBytes(dir_ / name, bytes); }
  test::TempDir dir_;
};

TEST_F(Program, RendersASongFileNextToItsName) {
  writeSong("tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
  std::string out, err;
  EXPECT_EQ(runProgram(dir_, "-render --song tiny.img", out, err), 0) << err;
  EXPECT_EQ(fs::file_size(dir_ / "tiny.wav"), 44u + 10u * 2414u * 4u);
  EXPECT_NE(out.find("tiny.img"), std::string::npos);
  EXPECT_NE(out.find(" Output file is to \"tiny.wav\""), std::string::npos);
  EXPECT_EQ(runProgram(dir_, "--song tiny.img -o other.wav x-render", out, err), 0) << err;
  EXPECT_TRUE(fs::exists(dir_ / "other.wav"));
}

TEST_F(Program, InfoSummarisesTheSong) {
  ImageBuilder b(120, 4, 480);
  const int fx = b.add({TypeClipper, 0, 65535, 0, {}, {}});
  const int g = b.add({TypePolySynth, 16, 400, 2, {}, {}});
  b.connect(g, fx, 128).connect(fx, 0).connect(fx, g);
  writeSong("s.img", songFileFromImage(b.build()));
  std::string out, err;
  ASSERT_EQ(runProgram(dir_, "--song s.img --info", out, err), 0) << err;
  for (const char* expected : {"120 beats per minute, 4 ticks per beat, SamplesPerTick 5512", "480 ticks, 59.995 seconds",
                               "PolySynth    ticks 16..400  rows 0  tracks 2", "Processing order: 1 2 0",
                               "2 -> 1   amount 128 (gain 0.501961)  polySynth1 -> clipper1  [backwards",
                               "1 -> 2   amount 255 (gain 1.000000)  clipper1 -> polySynth1  [into a generator"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  // The names the file carries.
  writeSong("named.img", songFileFromImage(b.build(), {"master", "grit", "bass"}));
  ASSERT_EQ(runProgram(dir_, "--song named.img --info", out, err), 0) << err;
  for (const char* expected :
       {"    1  grit         Clipper      ticks 0..65535", "2 -> 1   amount 128 (gain 0.501961)  bass -> grit"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
}

TEST_F(Program, BadSongFilesAreErrorsNamingTheFile) {
  auto image = ImageBuilder(137, 8, 10).build();
  image[0] = 'X';
  writeSong("bad.img", songFileFromImage(image));
  writeSong("short.img", {1, 2});
  std::string out, err;
  EXPECT_EQ(runProgram(dir_, "-render --song bad.img", out, err), 1);
  EXPECT_EQ(err, "error: bad.img: at byte 0: wrong magic (expected \"RUZ\" and a zero byte)\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad.wav"));
  EXPECT_EQ(runProgram(dir_, "-render --song short.img", out, err), 1);
  EXPECT_NE(err.find("short.img"), std::string::npos);
  EXPECT_EQ(runProgram(dir_, "-render --song missing.img", out, err), 1);
  EXPECT_EQ(err, "error: cannot read missing.img: No such file or directory\n");
}

TEST_F(Program, AWaveThatCannotBeDecodedIsAWarningAndTheRenderGoesOn) {
  ImageBuilder b(137, 8, 10);
  BuilderWave pcm = test::testWave(0, 2);
  pcm.format[0] = 1;  // PCM, not GSM 6.10
  b.add({TypeSampler, 0, 65535, 1, {}, {pcm}});
  writeSong("odd.img", songFileFromImage(b.build()));
  std::string out, err;
  EXPECT_EQ(runProgram(dir_, "-render --song odd.img", out, err), 0) << err;
  // The warning, then only the render's summary line.
  const std::string warning =
      "warning: machine 1 (Sampler), wave slot 0: format tag 1, 1 channels, block align 65, 320 samples per block "
      "is not mono GSM 6.10 (tag 49, 1 channel, block align 65, 320 samples per block); the wave is silent\n";
  EXPECT_EQ(err.substr(0, warning.size()), warning);
  const std::string rest = err.substr(std::min(err.size(), warning.size()));
  EXPECT_EQ(rest.rfind("Rendered 0:00.5 ", 0), 0u) << rest;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
  EXPECT_TRUE(fs::exists(dir_ / "odd.wav"));
}

TEST_F(Program, UnwritableOutputFailsWithoutPartialFile) {
  writeSong("tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
  std::string out, err;
  EXPECT_EQ(runProgram(dir_, "-render --song tiny.img -o nodir/x.wav", out, err), 1);
  EXPECT_NE(err.find("error: cannot write nodir/x.wav: No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(runProgram(dir_, "--bogus", out, err), 2);
}

}  // namespace
}  // namespace sp

namespace sp {
namespace {

// One run of the program in a directory: the shell command after
// "songplayer", with its own redirections allowed.
test::CommandRun runIn(const fs::path& dir, const std::string& args) {
  return test::runCommand("cd '" + dir.string() + "' && ( '" SONGPLAYER_BINARY "' " + args + " )");
}

std::string sha256Of(const fs::path& file) {
  const test::CommandRun r = test::runCommand("sha256sum '" + file.string() + "'");
  return r.out.substr(0, 64);
}

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeBytes(dir_ / "tiny.img", songFileFromImage(ImageBuilder(137, 8, 10).build()));
    test::writeText(dir_ / "song.yaml", "song:\n  beatsPerMinute: 120\n");
    // Three machines that sound, one second long, with their names.
    const CompiledSong sound = compileSongFile(test::songcFixtures() / "stems.yaml");
    test::writeBytes(dir_ / "sound.img", songFileFromImage(sound.image, sound.machineNames));
  }
  test::TempDir dir_;
};

TEST_F(Scripting, InputsOutputsAndUsageErrors) {
  struct Case {
    const char* args;
    int status;
    const char* message;  // a part of standard error ("" for nothing)
    const char* file;     // a file the run leaves ("" for none)
  };
  const Case cases[] = {
      // The song as a plain argument, from a file or from standard input.
      {"tiny.img -render", 0, "", "tiny.wav"},
      {"tiny.img -o a.wav", 0, "", "a.wav"},
      {"- -o b.wav < tiny.img", 0, "", "b.wav"},
      {"--song tiny.img -o c.flac", 0, "", "c.flac"},
      {"tiny.img -o d.ogg", 0, "", "d.ogg"},
      {"tiny.img -o e --format wav24", 0, "", "e"},
      {"tiny.img -o f.WAV", 0, "", "f.WAV"},
      {"- -render < tiny.img", 2, "error: a song read from standard input needs -o FILE", ""},
      {"- -o g.wav < /dev/null", 1, "error: cannot read -: ", ""},
      {"tiny.img --song tiny.img", 2, "error: the song is given twice", ""},
      {"tiny.img other.img", 2, "error: ", ""},
      // A song source instead of an image.
      {"song.yaml -render", 1,
       "error: song.yaml: this is a song source (YAML), not a song image; compile it first:\n"
       "  songc build song.yaml -o song.img\n",
       ""},
      {"- -o h.wav < song.yaml", 1, "songc build SOURCE.yaml -o SOURCE.img", ""},
      // Formats: the extension or --format, never a silent WAV.
      {"tiny.img -o x.aac", 2, "error: x.aac: unknown extension .aac; name the file .wav, .flac, .ogg, .opus or .mp3", ""},
      {"tiny.img -o x.opus", 0, "", "x.opus"},
      {"tiny.img -o x.mp3", 0, "", "x.mp3"},
      {"tiny.img -o x.ogg --format opus", 2, "error: --format opus writes .opus files, not x.ogg", ""},
      {"tiny.img -o x.wav --format flac", 2, "error: --format flac writes .flac files, not x.wav", ""},
      {"tiny.img -o x --format aac", 2,
       "error: --format aac: not a format; the formats are wav, wav24, wavf, flac, "
       "flac24, ogg, opus, mp3",
       ""},
      {"tiny.img --format flac", 2, "error: --format is for rendering", ""},
      // Ranges and machines.
      {"tiny.img -o x.wav --start 1:75", 2, "error: --start \"1:75\" is not a time", ""},
      {"tiny.img -o x.wav --start 5", 2, "error: --start 5 lies past the song's end (0:00.5)", ""},
      {"tiny.img -o x.wav --start 0.2 --end 0.1", 2, "error: --end must lie after --start", ""},
      {"tiny.img -o x.wav --gain 100", 2, "error: --gain", ""},
      {"tiny.img -o x.wav --gain=-200", 2, "error: --gain", ""},
      {"tiny.img -o x.wav --threads 0", 2, "error: --threads", ""},
      {"tiny.img -o x.wav --threads 65", 2, "error: --threads", ""},
      {"tiny.img -o x.wav --threads two", 2, "error: --threads", ""},
      {"tiny.img -o x.wav --threads=", 2, "error: --threads", ""},
      // Real-time playback starts anywhere in the song, and plays to its end.
      {"tiny.img --start 5", 2, "error: --start 5 lies past the song's end (0:00.5)", ""},
      {"tiny.img --start b1:5", 2, "error: --start \"b1:5\" is not a bar and beat", ""},
      {"tiny.img --end 0.1", 2, "error: --end is for rendering: add -render or -o FILE", ""},
      // The summary after a render: 10 ticks of 2414 frames of silence, then
      // three machines pushed 40 dB into clipping, with the gain that keeps
      // the loudest whole.
      {"tiny.img -o s.wav", 0, "Rendered 0:00.5 ", "s.wav"},
      {"tiny.img -o s.wav", 0, ": peak -inf dBFS, true peak -inf dBTP, loudness -inf LUFS, 0 clipped samples (0.00%)\n",
       "s.wav"},
      {"sound.img -o loud.wav --gain 40", 0, " clipped samples (", "loud.wav"},
      {"sound.img -o loud.wav --gain 40", 0, "warning: ", "loud.wav"},
      {"sound.img -o loud.wav --gain 40", 0, "the loudest reaches +38.0 dBFS; --gain 1.9 keeps them whole\n", "loud.wav"},
      {"sound.img -o kept.wav --gain 1.9", 0, ", 0 clipped samples (0.00%)\n", "kept.wav"},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = runIn(dir_, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    if (*c.message) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    if (*c.file) {
      EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.args;
    }
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(dir_ / "x.wav")) << c.args;
    }
  }
  // Every WAV above holds the same bytes; the unnamed one is a WAV too.
  const std::string wav = sha256Of(dir_ / "tiny.wav");
  for (const char* name : {"a.wav", "b.wav", "f.WAV"}) EXPECT_EQ(sha256Of(dir_ / name), wav) << name;
  EXPECT_EQ(test::readText(dir_ / "e").substr(0, 4), "RIFF");
  EXPECT_EQ(fs::file_size(dir_ / "e"), 44u + 10u * 2414u * 6u);
}

TEST_F(Scripting, StandardOutputCarriesTheAudioAndNothingElse) {
  ASSERT_EQ(runIn(dir_, "tiny.img -o file.wav").status, 0);
  // Through a pipe: the same bytes, the header's sizes exact from the start.
  test::CommandRun r = runIn(dir_, "tiny.img -o - | cat > piped.wav");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sha256Of(dir_ / "piped.wav"), sha256Of(dir_ / "file.wav"));
  EXPECT_NE(r.err.find("songplayer "), std::string::npos) << "the banner goes to standard error";
  EXPECT_EQ(r.err.find("Rendering"), std::string::npos) << "no progress bar off a terminal";
  // Other formats stream too, with the same samples. A FLAC file's header
  // gets the length, MD5 checksum and frame sizes at the end, which a pipe
  // cannot go back to: the stream keeps 0 there ("unknown", as FLAC defines
  // it for streams) and has nothing else and nothing more than the file.
  // (tiny.img is silence: sound.img with a gain shows the samples.)
  for (const char* format : {"flac", "flac24", "ogg", "opus"}) {
    SCOPED_TRACE(format);
    const std::string ext = std::string(format).substr(0, 4) == "flac" ? ".flac" : "." + std::string(format);
    const std::string args = std::string("sound.img --gain 12 --format ") + format + " -o ";
    ASSERT_EQ(runIn(dir_, args + "file" + ext).status, 0);
    r = runIn(dir_, args + "- | cat > piped" + ext);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string file = test::readText(dir_ / ("file" + ext)), piped = test::readText(dir_ / ("piped" + ext));
    const std::vector<float> samples = decodeAll(dir_ / ("file" + ext));
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](float x) { return x != 0.0f; })) << "silence";
    EXPECT_TRUE(decodeAll(dir_ / ("piped" + ext)) == samples);
    if (ext != ".flac") continue;  // an Ogg stream's serial number is random
    ASSERT_EQ(piped.size(), file.size());
    EXPECT_EQ(piped.substr(0, 4), "fLaC");
    // STREAMINFO (bytes 8..41): the sizes from byte 12 on, the length and
    // the checksum from byte 21 on.
    EXPECT_EQ(piped.substr(8, 4), file.substr(8, 4));
    EXPECT_EQ(piped.substr(12, 6), std::string(6, '\0'));
    EXPECT_EQ(piped[21] & 0x0F, 0);
    EXPECT_EQ(piped.substr(22, 20), std::string(20, '\0'));
    EXPECT_NE(file.substr(26, 16), std::string(16, '\0'));
    EXPECT_TRUE(piped.substr(42) == file.substr(42)) << "the audio frames differ";
  }
  // A reader that goes away: an error, not a hang or a crash.
  r = runIn(dir_, "tiny.img -o - | head -c 100 > /dev/null");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Scripting, QuietGainAndTheDefaultBytes) {
  test::CommandRun r = runIn(dir_, "sound.img -q -o plain.wav");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "") << "-q prints nothing";
  ASSERT_EQ(runIn(dir_, "sound.img -q -o zero.wav --gain 0").status, 0);
  ASSERT_EQ(runIn(dir_, "sound.img -q -o quieter.wav --gain -6").status, 0);
  EXPECT_EQ(sha256Of(dir_ / "zero.wav"), sha256Of(dir_ / "plain.wav"));
  // Any number of threads gives the same bytes.
  for (const char* threads : {"1", "2", "5"}) {
    const std::string name = std::string("threads") + threads + ".wav";
    ASSERT_EQ(runIn(dir_, "sound.img -q -o " + name + " --threads " + threads).status, 0) << threads;
    EXPECT_EQ(sha256Of(dir_ / name), sha256Of(dir_ / "plain.wav")) << threads << " threads";
  }
  EXPECT_NE(sha256Of(dir_ / "quieter.wav"), sha256Of(dir_ / "plain.wav"));
  // Without -q the default render prints what it always printed.
  r = runIn(dir_, "tiny.img -render");
  EXPECT_EQ(r.out, "songplayer 0.1.0 - tiny.img\n Output file is to \"tiny.wav\"\n\n Rendering WAV [" +
                       std::string(60, '.') + "]\r Rendering WAV [" + std::string(9, '*') + "*\n\n");
}

// The sample bytes of a WAV file written by the program: what follows its "data" chunk's header.
std::string wavData(const fs::path& file) {
  const std::string bytes = test::readText(file);
  const size_t at = bytes.find("data");
  return at == std::string::npos ? std::string() : bytes.substr(at + 8);
}

TEST_F(Scripting, SoloAndMuteWithStemsAndStretches) {
  // sound.img: 1 kit -> master, 2 lead -> master and -> 3 hall -> master.
  struct Usage {
    const char* args;
    const char* message;
  };
  const Usage errors[] = {
      {"sound.img -o x.wav --solo 4", "error: --solo 4: the song's machines are 1 to 3 (0 is the master"},
      {"sound.img -o x.wav --mute 0", "error: --mute 0: the song's machines are 1 to 3"},
      {"sound.img -o x.wav --solo 1,9", "error: --solo 9: "},
      {"sound.img -o x.wav --mute=-1", "error: --mute -1: "},
      {"sound.img -o x.wav --mute kit", "--mute = kit"},
      {"sound.img --solo 5", "error: --solo 5: "},  // real-time mode checks them the same way
      {"sound.img -o x.wav --loop", "error: --loop is for real-time playback"},
  };
  for (const Usage& u : errors) {
    const test::CommandRun r = runIn(dir_, u.args);
    EXPECT_EQ(r.status, 2) << u.args << "\n" << r.err;
    EXPECT_NE(r.err.find(u.message), std::string::npos) << u.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.wav")) << u.args;
  }

  // Stems of a solo: the muted kit's stem is silence, the master stem is the
  // soloed mix.
  test::CommandRun r = runIn(dir_, "sound.img -q --format wavf --solo 2 -o solo.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  r = runIn(dir_, "sound.img -q --format wavf --solo 2 --stems st");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string solo = wavData(dir_ / "solo.wav");
  ASSERT_EQ(solo.size(), 16u * 5512u * 8u) << "16 ticks of float stereo frames";
  EXPECT_EQ(wavData(dir_ / "st/00-master.wav"), solo);
  EXPECT_EQ(wavData(dir_ / "st/01-kit.wav"), std::string(solo.size(), '\0'));
  for (const char* heard : {"st/02-lead.wav", "st/03-hall.wav"})
    EXPECT_NE(wavData(dir_ / heard), std::string(solo.size(), '\0')) << heard;

  // A stretch of a muted render is that stretch of the whole muted render,
  // and the mute changes it.
  ASSERT_EQ(runIn(dir_, "sound.img -q --format wavf --mute 1,3 -o muted.wav").status, 0);
  ASSERT_EQ(runIn(dir_, "sound.img -q --format wavf --mute 1,3 --start 0.25 --end 0.75 -o part.wav").status, 0);
  ASSERT_EQ(runIn(dir_, "sound.img -q --format wavf -o all.wav").status, 0);
  const std::string muted = wavData(dir_ / "muted.wav"), part = wavData(dir_ / "part.wav");
  ASSERT_EQ(part.size(), 22050u * 8);
  EXPECT_EQ(part, muted.substr(11025 * 8, 22050 * 8));
  EXPECT_NE(muted, wavData(dir_ / "all.wav"));
}

TEST_F(Scripting, MeasureShowsEachMachinesPeakAndTheMixsPeakIsTheFiles) {
  const test::CommandRun r = runIn(dir_, "sound.img --info --measure");
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("Peak levels");
  ASSERT_NE(at, std::string::npos) << r.out;
  double master = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("0  Master", at), "0  Master %lf", &master), 1) << r.out;
  for (const char* machine : {"1  DrumSynth", "2  PolySynth", "3  Reverb"})
    EXPECT_NE(r.out.find(machine, at), std::string::npos) << machine;
  // The loudest sample of the 16-bit render.
  ASSERT_EQ(runIn(dir_, "sound.img -q -o peak.wav").status, 0);
  const std::vector<uint8_t> wav = test::readBytes(dir_ / "peak.wav");
  int peak = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) peak = std::max(peak, std::abs(int(int16_t(wav[i] | wav[i + 1] << 8))));
  EXPECT_NEAR(master, 20 * std::log10(peak / 32768.0), 0.05);
  EXPECT_EQ(runIn(dir_, "sound.img --measure").status, 2);
}

}  // namespace
}  // namespace sp

namespace sp {
namespace {

// The man page and the bash completion know every option --help lists.
TEST(Documentation, ManPageAndCompletionNameEveryOption) {
  const test::CommandRun help = test::runCommand("'" SONGPLAYER_BINARY "' --help");
  ASSERT_EQ(help.status, 0);
  const fs::path root = fs::path(SONGPLAYER_FIXTURES).parent_path().parent_path();
  const std::string man = test::readText(root / "docs/man/songplayer.1");
  const std::string completion = test::readText(root / "tools/completion/songplayer");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  size_t options = 0;
  for (size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < help.out.size() && (std::isalnum(uint8_t(help.out[end])) || help.out[end] == '-')) ++end;
    const std::string option = help.out.substr(at, end - at);
    if (option == "--") continue;
    ++options;
    // The man page writes each hyphen as \-.
    std::string roff;
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos) << option << " is missing from the man page";
    EXPECT_NE(completion.find(option), std::string::npos) << option << " is missing from the completion";
    at = end - 2;
  }
  EXPECT_GE(options, 18u);
}

}  // namespace
}  // namespace sp
