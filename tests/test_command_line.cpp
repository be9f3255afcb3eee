// The command line: the render switch rule, the options, and the program's
// messages and exit statuses for bad input.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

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

// Every usage error is two lines: what is wrong, and where the help is.
// Values are never taken from the next option or left empty, numbers are
// read whole, and a list option never takes the song.
TEST(CommandLine, UsageErrorsSayWhatIsWrongAndWhereTheHelpIs) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      // Empty values, attached or apart, for names, numbers and lists alike.
      {{"songplayer", "--song", ""}, "--song \"\": an empty value (--song FILE)"},
      {{"songplayer", "--song="}, "--song=: an empty value (write --song=FILE)"},
      {{"songplayer", "--output=", "mysong.img", "--format", "wav"}, "--output=: an empty value (write --output=FILE)"},
      {{"songplayer", "-render", "-o", ""}, "-o \"\": an empty value (-o FILE)"},
      {{"songplayer", "--audio-device", ""}, "--audio-device \"\": an empty value (--audio-device NAME)"},
      {{"songplayer", "--gain="}, "--gain=: an empty value (write --gain=DB)"},
      {{"songplayer", "--threads="}, "--threads=: an empty value (write --threads=N)"},
      {{"songplayer", "--solo", ""}, "--solo \"\": an empty value (--solo MACHINES)"},
      {{"songplayer", "--mute=1,,2"}, "--mute 1,,2: an empty machine name in the list"},
      // A value that is another option, or none at all.
      {{"songplayer", "--output=", "--info"}, "--output=: an empty value"},
      {{"songplayer", "-o", "--info"},
       "-o needs a value, not the option --info (-o FILE; a name that begins with '-' is "
       "written ./--info)"},
      {{"songplayer", "--stems", "-q"}, "--stems needs a value, not the option -q"},
      {{"songplayer", "--start"}, "--start needs a value (--start TIME)"},
      // Numbers: all of it, in range, never NaN.
      {{"songplayer", "--gain", "nan"}, "--gain nan: not a gain: a gain is in decibels, as -3, -3dB or +1.5"},
      {{"songplayer", "--gain", "-nan"}, "--gain -nan: not a gain"},
      {{"songplayer", "--gain", "inf"}, "--gain inf: not a gain"},
      {{"songplayer", "--gain", "3x"}, "--gain 3x: not a gain"},
      {{"songplayer", "--gain", "1e1"}, "--gain 1e1: not a gain"},
      {{"songplayer", "--gain", "61"}, "--gain 61: not a gain"},
      {{"songplayer", "--gain", "-3dBFS"}, "--gain -3dBFS: not a gain"},
      {{"songplayer", "--threads", "0x10"}, "--threads 0x10: not a number of threads: give 1 to 64"},
      {{"songplayer", "--threads", "+4"}, "--threads +4: not a number of threads"},
      {{"songplayer", "--threads", "0"}, "--threads 0: not a number of threads"},
      {{"songplayer", "--threads", "65"}, "--threads 65: not a number of threads"},
      {{"songplayer", "--from", "0"}, "--from 0: bars count from 1"},
      {{"songplayer", "--to", "2.5"}, "--to 2.5: not a bar number"},
      {{"songplayer", "--format", "mp4"}, "--format mp4: not a format; the formats are wav, wav24, wavf, flac"},
      // Options: unknown (the nearest named), a flag with a value, given twice.
      {{"songplayer", "--bogus"}, "unknown option --bogus"},
      {{"songplayer", "--sollo", "2"}, "unknown option --sollo, did you mean --solo?"},
      {{"songplayer", "--quiet=yes"}, "--quiet takes no value"},
      {{"songplayer", "-qv"}, "-q takes no value"},
      {{"songplayer", "-o", "a.wav", "--output", "b.wav"}, "--output is given twice (once is enough; the second was b.wav)"},
      // Songs: one, and not empty.
      {{"songplayer", "a.img", "b.img"}, "one song at a time: a.img and b.img are both given as the song"},
      {{"songplayer", "--song", "a.img", "b.img"}, "the song is given twice (a.img and b.img)"},
      {{"songplayer", ""}, "an empty argument (\"\"): a file name is never empty"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const ParseResult r = parse(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << line;
    EXPECT_EQ(r.exitStatus, 2) << line;
    EXPECT_EQ(err.rfind("error: " + c.error, 0), 0u) << line << "\n" << err;
    EXPECT_NE(err.find("\nTry 'songplayer --help' for the options.\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  }
}

// Values as they are written: times, gains in dB, lists that stop at the
// song, and the song after "--" even when it begins with '-'.
TEST(CommandLine, ValuesAreReadWhole) {
  ParseResult r = parse({"songplayer", "--solo", "2", "x.img", "-o", "s.wav", "--mute", "kit,3", "--mute=4"});
  ASSERT_FALSE(r.exitStatus);
  EXPECT_EQ(r.options.song, "x.img");
  EXPECT_EQ(r.options.solo, (std::vector<std::string>{"2"}));
  EXPECT_EQ(r.options.mute, (std::vector<std::string>{"kit", "3", "4"}));
  struct Gain {
    const char* text;
    double db;
  };
  for (const Gain g :
       {Gain{"-3", -3.0}, {"-3dB", -3.0}, {"+1.5 dB", 1.5}, {"-120", -120.0}, {"60DB", 60.0}, {".5", 0.5}, {"-0", 0.0}}) {
    r = parse({"songplayer", "--gain", g.text});
    ASSERT_FALSE(r.exitStatus) << g.text;
    EXPECT_EQ(r.options.gainDb, g.db) << g.text;
  }
  r = parse({"songplayer", "--threads", "08", "--from", "2", "--to=3", "-o-", "--", "-odd.img"});
  ASSERT_FALSE(r.exitStatus);
  EXPECT_EQ(r.options.threads, 8);
  EXPECT_EQ(r.options.fromBar, 2);
  EXPECT_EQ(r.options.toBar, 3);
  EXPECT_EQ(r.options.output, "-");
  EXPECT_EQ(r.options.song, "-odd.img");
  // A name that begins with '-' is taken where the user attached it.
  r = parse({"songplayer", "--output=-x.wav", "--stems=-d"});
  ASSERT_FALSE(r.exitStatus);
  EXPECT_EQ(r.options.output, "-x.wav");
  EXPECT_EQ(r.options.stems, "-d");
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
      {"sound.img -o x.wav --mute drum",
       "error: --mute drum: the song has no machine 'drum'; its machines are kit, lead, hall"},
      {"sound.img --solo 5", "error: --solo 5: "},  // real-time mode checks them the same way
      {"sound.img -o x.wav --loop", "error: --loop is for real-time playback"},
      {"sound.img -o x.wav --once", "error: --once is for real-time playback"},
      {"sound.img -render --latency 100", "error: --latency is for real-time playback"},
      {"sound.img --loop --once", "error: --loop plays the song again and again, --once plays it once"},
      {"sound.img --latency 10", "--latency"},
      {"sound.img --latency 2001", "--latency"},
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

// The two programs as one toolset, through the shell: the song named by a
// file whatever its name holds, option values that never take another
// argument, "-" as standard output for every output, and write errors on
// standard output as exit status 1.
TEST_F(Scripting, BothProgramsTakeFilesValuesAndPipesAlike) {
  const std::string songc = "'" SONGC_BINARY "' ";
  const std::string player = "'" SONGPLAYER_BINARY "' ";
  test::writeBytes(dir_ / "my-render.img", songFileFromImage(ImageBuilder(137, 8, 3).build()));
  test::writeText(dir_ / "keep.yaml", "keep\n");
  fs::copy_file(test::songcFixtures() / "stems.yaml", dir_ / "s.yaml");
  struct Case {
    std::string command;  // run in the test's directory
    int status;
    std::string message;  // a part of standard error ("" for none expected)
    std::string file;     // a file the run leaves ("" for none)
  };
  const std::vector<Case> cases = {
      // An argument that names an existing file is the song, whatever it holds.
      {player + "my-render.img -q -o mine.wav", 0, "", "mine.wav"},
      {player + "my-render.img --info", 0, "", ""},
      // Empty values and values that are options never take the next argument.
      {player + "--output= tiny.img --format wav --end 1", 2, "error: --output=: an empty value", ""},
      {songc + "build --output= s.yaml keep.yaml", 2, "error: --output=: an empty value", ""},
      {songc + "build s.yaml -o s.img --depfile= keep.yaml", 2, "error: --depfile=: an empty value", ""},
      {songc + "build s.yaml -o --names", 2, "error: -o needs a value, not the option --names", ""},
      {songc + "build s.yaml -o s.yaml", 1, "s.yaml: the image would replace the source s.yaml", ""},
      {songc + "render s.yaml --gain nan", 2, "error: --gain nan: not a gain", ""},
      {songc + "render s.yaml --threads 0x10", 2, "error: --threads 0x10: not a number of threads", ""},
      {songc + "render s.yaml --solo kit --from 0", 2, "error: --from 0: bars count from 1", ""},
      {songc + "play", 2, "error: songc play needs a SOURCE", ""},
      {songc + "bild s.yaml", 2, "error: unknown command bild; the commands are build, render,", ""},
      // "-" is standard output for every output of both programs.
      {songc + "build s.yaml -o - | " + player + "- -q -o piped.flac", 0, "", "piped.flac"},
      {songc + "build s.yaml -o - > built.img", 0, "", "built.img"},
      {songc + "render s.yaml -o - --format flac24 > rendered.flac", 0,
       "bar 1 of 1 (0:00.0 to 0:02.0, 2.00 s): ", "rendered.flac"},
      {songc + "embed built.img -o - > embedded.cpp", 0, "", "embedded.cpp"},
      {songc + "graph built.img -o - > graph.dot", 0, "", "graph.dot"},
      {songc + "dump built.img -o - > dumped.yaml", 0, "", "dumped.yaml"},
      {songc + "build s.yaml -o - --names", 2, "error: --names writes a file beside the image: give -o FILE", ""},
      // A write error on standard output is an error.
      {player + "--info > /dev/full", 1, "error: write error on standard output", ""},
      {player + "--help > /dev/full", 1, "error: write error on standard output", ""},
      {player + "tiny.img -o - > /dev/full", 1, "error: write error on standard output: No space left on device", ""},
      {songc + "info built.img > /dev/full", 1, "error: write error on standard output", ""},
      {songc + "graph s.yaml > /dev/full", 1, "error: write error on standard output", ""},
      {songc + "render s.yaml > /dev/full", 1, "error: write error on standard output", ""},
      {songc + "build s.yaml -o - > /dev/full", 1, "write error on standard output: No space left on device", ""},
      {songc + "dump built.img -o - > /dev/full", 1, "write error on standard output", ""},
      {songc + "--version > /dev/full", 1, "error: write error on standard output", ""},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand("cd '" + dir_.path().string() + "' && ( " + c.command + " )");
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    if (!c.message.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.command << "\n" << r.err;
    }
    if (!c.file.empty()) {
      EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.command;
    }
    EXPECT_FALSE(fs::exists(dir_ / "-")) << c.command;
    EXPECT_EQ(test::readText(dir_ / "keep.yaml"), "keep\n") << c.command;
  }
  // The file, not the built-in song; the pipe, the same image as the file.
  EXPECT_EQ(fs::file_size(dir_ / "mine.wav"), 44u + 3u * 2414u * 4u);
  const CompiledSong built = compileSongFile(dir_ / "s.yaml");
  EXPECT_TRUE(test::readBytes(dir_ / "built.img") == songFileFromImage(built.image, built.machineNames));
  EXPECT_EQ(test::readText(dir_ / "embedded.cpp").rfind("// Generated by songc embed", 0), 0u);
  EXPECT_EQ(test::readText(dir_ / "graph.dot").rfind("digraph song {", 0), 0u);
  EXPECT_NE(test::readText(dir_ / "dumped.yaml").find("machines:"), std::string::npos);
  EXPECT_EQ(decodeAll(dir_ / "rendered.flac").size(), 2u * 16u * 5512u);
  EXPECT_EQ(decodeAll(dir_ / "piped.flac").size(), 2u * 16u * 5512u);
}

// Messages that say the fix, in both programs: how a song source named .img
// is compiled without losing it, what a gain or a bar looks like, a wave
// file that is not there, a value far out of range, a name holding a zero
// byte, and an input that is a named pipe.
TEST_F(Scripting, MessagesSayTheFix) {
  const std::string songc = "'" SONGC_BINARY "' ";
  const std::string player = "'" SONGPLAYER_BINARY "' ";
  fs::copy_file(dir_ / "song.yaml", dir_ / "x.img");
  fs::copy_file(test::songcFixtures() / "stems.yaml", dir_ / "stems.yaml");
  const std::string song = "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n";
  test::writeText(dir_ / "missing.yaml",
                  song + "  - name: s\n    type: Sampler\n    waves:\n      - {file: gone.wav, slot: 0}\n");
  test::writeText(dir_ / "far.yaml",
                  song + "  - name: s\n    type: PolySynth\n    params: {ampDecay: -99999999999999999999ms}\n");
  test::writeText(dir_ / "zero.yaml", song + "  - name: \"a\\0b\"\n    type: Reverb\n");
  ASSERT_EQ(mkfifo((dir_ / "pipe.yaml").c_str(), 0600), 0);
  struct Case {
    std::string command;
    int status;
    std::string message;  // the line of standard error that says it
  };
  const Case cases[] = {
      {player + "x.img", 1, "  mv x.img x.yaml && songc build x.yaml -o x.img"},
      {player + "song.yaml --info", 1, "  songc build song.yaml -o song.img"},
      {songc + "render missing.yaml", 1,
       "missing.yaml:6: wave file 'gone.wav' does not exist (looked for " + (dir_ / "gone.wav").string() + ")"},
      {songc + "build far.yaml -o far.img", 0,
       "far.yaml:5: warning: 'ampDecay': -99999999999999999999ms is below the "
       "lowest value 0 ms (byte 0); it is written as that"},
      {songc + "build zero.yaml -o zero.img", 1, "zero.yaml:3: machine name 'a\\x00b' must start with a letter"},
      {songc + "build pipe.yaml -o pipe.img", 1,
       "pipe.yaml: cannot read the song source: it is a named pipe that "
       "nothing writes to"},
      {player + "pipe.yaml --info", 1, "error: cannot read pipe.yaml: it is a named pipe that nothing writes to"},
      {songc + "render stems.yaml --from 0", 2, "error: --from 0: bars count from 1"},
      {player + "tiny.img --start b0 -o t.wav", 2, "error: --start \"b0\": bars count from 1 (b1 is the song's start)"},
      {player + "tiny.img --gain abc -o t.wav", 2,
       "error: --gain abc: not a gain: a gain is in decibels, as -3, -3dB or "
       "+1.5 (from -120 to +60; 0 changes nothing)"},
      {player + "tiny.img --solo \"$(printf '\\033[2J')\" -o t.wav", 2,
       "error: --solo \\x1B[2J: the song has no machines besides the master"},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand("cd '" + dir_.path().string() + "' && ( " + c.command + " )");
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    EXPECT_NE(("\n" + r.err).find("\n" + c.message), std::string::npos) << c.command << "\n" << r.err;
  }
  EXPECT_EQ(test::readText(dir_ / "x.img"), test::readText(dir_ / "song.yaml"));
}

// Every stretch (on tick boundaries and inside a tick's block) with every
// choice of machines is the same stretch of the whole render with those
// machines, file for file: the mix and each stem; and songc render writes
// the same bytes from the source.
TEST_F(Scripting, StretchesOfStemsSolosAndMutesAreTheWholeRendersFrames) {
  // sound.img: 16 ticks of 5512 frames; 1 kit, 2 lead, 3 hall.
  struct Stretch {
    const char* args;
    size_t first, end;
  };
  const Stretch stretches[] = {
      {"--start b1:2 --end b1:4", 4 * 5512, 12 * 5512},  // ticks 4 to 12
      {"--start 0.3 --end 1.7", 13230, 74970},           // inside ticks 2 and 13
      {"--start 1500ms", 66150, 16 * 5512},              // inside tick 12, to the end
      {"--from 1 --to 1 --end 0.1", 0, 0},               // refused: --to and --end both
  };
  const char* machineSets[] = {"", "--solo lead", "--mute kit", "--solo 2 --mute hall", "--mute kit,lead,hall"};
  const char* files[] = {"00-master.wav", "01-kit.wav", "02-lead.wav", "03-hall.wav", "mix.wav"};
  const size_t frameBytes = 4;
  int set = 0;
  for (const char* machines : machineSets) {
    const std::string whole = "w" + std::to_string(set);
    // With names from the source: songc names the machines, songplayer numbers them.
    std::string playerMachines = machines;
    for (const auto& [name, number] : {std::pair<std::string, std::string>{"kit", "1"}, {"lead", "2"}, {"hall", "3"}})
      for (size_t at; (at = playerMachines.find(name)) != std::string::npos;)
        playerMachines.replace(at, name.size(), number);
    test::CommandRun r = runIn(dir_, "sound.img -q " + playerMachines + " --stems " + whole + " -o " + whole + "/mix.wav");
    ASSERT_EQ(r.status, 0) << machines << "\n" << r.err;
    int part = 0;
    for (const Stretch& st : stretches) {
      const std::string dir = whole + "-" + std::to_string(part++);
      r = runIn(dir_, "sound.img -q " + playerMachines + " " + st.args + " --stems " + dir + " -o " + dir + "/mix.wav");
      if (st.end == 0) {
        EXPECT_EQ(r.status, 2) << st.args;
        EXPECT_FALSE(fs::exists(dir_ / dir)) << st.args;
        continue;
      }
      ASSERT_EQ(r.status, 0) << machines << " " << st.args << "\n" << r.err;
      for (const char* file : files) {
        const std::string all = wavData(dir_ / whole / file), stretch = wavData(dir_ / dir / file);
        ASSERT_EQ(all.size(), 16u * 5512u * frameBytes) << file;
        EXPECT_TRUE(stretch == all.substr(st.first * frameBytes, (st.end - st.first) * frameBytes))
            << machines << " " << st.args << ": " << file;
      }
    }
    ++set;
  }
  // songc render of the source, by the source's names: the same files.
  fs::copy_file(test::songcFixtures() / "stems.yaml", dir_ / "s.yaml");
  const test::CommandRun r = test::runCommand("cd '" + dir_.path().string() +
                                              "' && '" SONGC_BINARY
                                              "' render s.yaml --solo lead --mute hall --start 0.3 --end 1.7 --stems c "
                                              "-o c/mix.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  // Set 3 ("--solo 2 --mute hall"), stretch 1 (0.3 to 1.7).
  const std::pair<const char*, const char*> sameFiles[] = {{"00-master.wav", "00-master.wav"},
                                                           {"01-kit.wav", "01-kit.wav"},
                                                           {"02-lead.wav", "02-lead.wav"},
                                                           {"03-hall.wav", "03-hall.wav"},
                                                           {"mix.wav", "mix.wav"}};
  for (const auto& [songcFile, playerFile] : sameFiles)
    EXPECT_TRUE(wavData(dir_ / "c" / songcFile) == wavData(dir_ / "w3-1" / playerFile)) << songcFile;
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

// The bash completion, run in bash with the programs on PATH: the song
// completes to any file, --solo and --mute to the machines of the song on
// the line (after a comma too), --audio-device to device names only, and
// songc's commands and options to what its help lists.
TEST(Documentation, CompletionOffersFilesMachinesAndDevices) {
  test::TempDir dir;
  const fs::path root = fs::path(SONGPLAYER_FIXTURES).parent_path().parent_path();
  fs::create_directory(dir / "bin");
  // songplayer --list-devices answers with a device and the driver's note.
  test::writeText(dir / "bin" / "songplayer",
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --list-devices ]; then printf 'Audio driver: x\\n  Speakers\\n  (no more)\\n'; exit; fi\n"
                  "exec '" SONGPLAYER_BINARY "' \"$@\"\n");
  fs::permissions(dir / "bin" / "songplayer", fs::perms::owner_all);
  fs::create_symlink(SONGC_BINARY, dir / "bin" / "songc");
  test::writeBytes(dir / "sound.img", songFileFromImage(compileSongFile(test::songcFixtures() / "stems.yaml").image));
  fs::copy_file(test::songcFixtures() / "stems.yaml", dir / "s.yaml");
  test::writeText(dir / "notes.txt", "");
  struct Case {
    const char* program;
    const char* line;  // the words before the one completed, and that word
    std::string offered;
  };
  const Case cases[] = {
      {"songplayer", "songplayer so", "sound.img"},
      {"songplayer", "songplayer no", "notes.txt"},
      {"songplayer", "songplayer sound.img --solo ", "1 drumSynth1 2 polySynth1 3 reverb1"},
      // As bash splits "--song=sound.img --mute=1,".
      {"songplayer", "songplayer --song = sound.img --mute = 1,", "1,1 1,drumSynth1 1,2 1,polySynth1 1,3 1,reverb1"},
      {"songplayer", "songplayer --audio-device ", "Speakers"},
      {"songplayer", "songplayer --fr", "--from"},
      {"songc", "songc re", "render"},
      {"songc", "songc render s.yaml --solo l", "lead"},
      {"songc", "songc render s.yaml --mute kit,", "kit,kit kit,lead kit,hall"},
      {"songc", "songc render s.yaml --st", "--start --stems"},
  };
  for (const Case& c : cases) {
    const std::string script = "cd '" + dir.path().string() + "' && PATH='" + (dir / "bin").string() +
                               "':$PATH bash -c '. \"" + (root / "tools/completion" / c.program).string() +
                               "\"; COMP_WORDS=(" + c.line + (std::string(c.line).back() == ' ' ? "\"\"" : "") +
                               "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _" + c.program + "; echo \"${COMPREPLY[*]}\"'";
    const test::CommandRun r = test::runCommand(script);
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.err;
    EXPECT_EQ(r.out, c.offered + "\n") << c.line;
  }
}

}  // namespace
}  // namespace sp
