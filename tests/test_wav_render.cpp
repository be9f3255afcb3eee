// The WAV renderer: header, sizes, progress bar, long ticks and write errors.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>

#include "app/wav_render.h"
#include "song_images.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Assembles a 32-bit value from four bytes, lowest first, the order of the WAV header's size and
// format fields; the caller must keep at + 3 inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Each test gets its own temporary directory, so filesInDir counts only what that test's renders
// left there.
class WavRender : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Renders `image` to dir/out.wav; returns the console text.
  std::string render(const std::vector<uint8_t>& image, bool& ok, std::string& error, const fs::path& name = "out.wav") {
    const SongLayout song = parseSongImage(image);
    Engine engine(song);
    char* text = nullptr;
    size_t size = 0;
    // The console goes to memory; text and size are only final after fclose, so the string is
    // built after closing and the buffer freed after copying.
    std::FILE* console = open_memstream(&text, &size);
    ok = renderWav(engine, (dir_ / name).string(), console, error);
    std::fclose(console);
    std::string out(text, size);
    std::free(text);
    return out;
  }
  size_t filesInDir() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
};

// The expected console text: a 60-dot empty bar, a carriage return, then the stars printed in the
// render loop and one closing star.
std::string progress(const std::string& file, int starsInLoop) {
  return " Output file is to \"" + file + "\"\n\n Rendering WAV [" + std::string(60, '.') + "]\r Rendering WAV [" +
         std::string(size_t(starsInLoop), '*') + "*\n\n";
}

TEST_F(WavRender, HeaderTemplate) {
  const auto h = wavHeader(1344000);
  const std::vector<uint8_t> bytes(h.begin(), h.end());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // 1344036 = 1344000 + 36: the RIFF size counts everything after its own first 8 bytes of the
  // 44-byte header.
  EXPECT_EQ(le32(bytes, 4), 1344036u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 16), 16u);
  EXPECT_EQ(le32(bytes, 20), 1u | 2u << 16);  // PCM, 2 channels
  EXPECT_EQ(le32(bytes, 24), 44100u);
  // Bytes per second: 44100 frames × 4 bytes (two 16-bit channels) = 176400.
  EXPECT_EQ(le32(bytes, 28), 176400u);
  EXPECT_EQ(le32(bytes, 32), 4u | 16u << 16);  // block align 4, 16 bits
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(le32(bytes, 40), 1344000u);
}

TEST_F(WavRender, SizesAndStarsFollowTheTickCount) {
  struct Case {
    int ticks;
    int loopStars;
  };
  // The loop's stars are one fewer than the ticks, capped at 59: 3 ticks give 2, 60 and 125 both
  // give 59, and 0 ticks give none.
  for (const Case c : {Case{0, 0}, {3, 2}, {59, 58}, {60, 59}, {125, 59}}) {
    const auto image = ImageBuilder(137, 8, c.ticks).build();
    bool ok = false;
    std::string error;
    const std::string text = render(image, ok, error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(text, progress((dir_ / "out.wav").string(), c.loopStars)) << c.ticks;
    const auto wav = test::readBytes(dir_ / "out.wav");
    // Every tick here is 2414 frames of 4 bytes: 3 ticks make 28968 data bytes.
    const uint32_t data = uint32_t(c.ticks) * 2414 * 4;
    ASSERT_EQ(wav.size(), 44 + data);
    EXPECT_EQ(le32(wav, 4), data + 36);
    EXPECT_EQ(le32(wav, 40), data);
    EXPECT_EQ(filesInDir(), 1u);  // no temporary file left behind
  }
}

TEST_F(WavRender, TicksLongerThanOneMixBufferAreRenderedInBlocks) {
  // One beat per minute and one tick per beat: 2646000 frames in one tick.
  ImageBuilder b(137, 8, 2);
  b.masterRows({{255, 1, 1}, {255, 8, 137}});
  const auto image = b.build();
  bool ok = false;
  std::string error;
  render(image, ok, error);
  ASSERT_TRUE(ok) << error;
  // One tick of 2646000 frames (60 s at 44100) and one of 2414, at 4 bytes a frame, after the
  // 44-byte header.
  EXPECT_EQ(fs::file_size(dir_ / "out.wav"), 44u + (2646000u + 2414u) * 4u);
}

TEST_F(WavRender, SongTooLongForTheSizeFieldsIsRefusedBeforeRendering) {
  // 500 ticks of 2646000 frames: over 4 GiB of samples.
  const auto image = ImageBuilder(1, 1, 500).build();
  bool ok = true;
  std::string error;
  const std::string text = render(image, ok, error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot write " + (dir_ / "out.wav").string() + ": the song is too long for a WAV file");
  // Refused before rendering, so no progress text is printed and no file is created.
  EXPECT_EQ(text, "");
  EXPECT_EQ(filesInDir(), 0u);
}

TEST_F(WavRender, UnwritableDirectoryIsAnErrorAndLeavesNothing) {
  const auto image = ImageBuilder(137, 8, 4).build();
  bool ok = true;
  std::string error;
  render(image, ok, error, "missing/out.wav");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot write " + (dir_ / "missing/out.wav").string() + ": No such file or directory");
  EXPECT_EQ(filesInDir(), 0u);
}

TEST_F(WavRender, WriteErrorKeepsTheOldFileAndLeavesNoPartialOne) {
  {
    std::ofstream old(dir_ / "out.wav");
    old << "old";
  }
  // A file size limit makes the writes fail part-way, like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // 100 ticks need 44 + 100 × 2414 × 4 = 965644 bytes, so the writes stop part-way past 100000.
  limit.rlim_cur = 100000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const auto image = ImageBuilder(137, 8, 100).build();
  bool ok = true;
  std::string error;
  render(image, ok, error);
  // The limit is restored straight after the render so later writes in this process are not cut
  // off.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  // Only the old file remains: the failed render left no partial file and did not replace it.
  EXPECT_EQ(filesInDir(), 1u);
  const auto old = test::readBytes(dir_ / "out.wav");
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");
}

}  // namespace
}  // namespace sp
