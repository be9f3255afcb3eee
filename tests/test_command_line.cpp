// The command line: the render switch rule, the options, and the program's
// messages and exit statuses for bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/options.h"
#include "song_images.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

ParseResult parse(std::vector<const char*> args) { return parseOptions(int(args.size()), args.data()); }

TEST(CommandLine, RenderSwitchIsASubstringOfAnArgumentThatIsNoOptionValue) {
  struct Case { std::vector<const char*> args; bool render; };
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
  struct Case { std::vector<const char*> args; std::string option; };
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
// stdout and stderr.
int runProgram(const fs::path& dir, const std::string& args, std::string& out, std::string& err) {
  const std::string cmd = "cd '" + dir.string() + "' && '" SONGPLAYER_BINARY "' " + args + " > stdout.txt 2> stderr.txt </dev/null";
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
  for (const char* expected :
       {"120 beats per minute, 4 ticks per beat, SamplesPerTick 5512", "480 ticks, 59.995 seconds", "PolySynth    ticks 16..400  rows 0  tracks 2",
        "Processing order: 1 2 0", "2 -> 1   amount 128 (gain 0.501961)  [backwards", "1 -> 2   amount 255 (gain 1.000000)  [into a generator"})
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
  EXPECT_EQ(err,
            "warning: machine 1 (Sampler), wave slot 0: format tag 1, 1 channels, block align 65, 320 samples per block "
            "is not mono GSM 6.10 (tag 49, 1 channel, block align 65, 320 samples per block); the wave is silent\n");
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
