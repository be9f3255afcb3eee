// Input files are read whole only up to a limit per kind: endless devices,
// pipes and huge files are refused with the file and the limit named, before
// memory runs out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "authoring/song_source.h"
#include "format/file_read.h"
#include "format/image_builder.h"
#include "run_command.h"
#include "songc_helpers.h"

namespace sp {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FileRead, ReadsUpToTheLimitFromFilesDevicesAndPipes) {
  TempDir dir;
  constexpr FileLimit limit{"test files", 1000};
  test::writeBytes(dir / "full", std::vector<uint8_t>(1000, 7));
  test::writeBytes(dir / "over", std::vector<uint8_t>(1001, 7));
  const std::string tooLarge = "larger than 1000 bytes, the limit for test files";
  struct Case {
    fs::path path;
    bool ok;
    size_t size;
    std::string error;
  };
  const Case cases[] = {
      {dir / "full", true, 1000, ""},
      {dir / "over", false, 0, tooLarge},
      {"/dev/zero", false, 0, tooLarge},
      {"/dev/urandom", false, 0, tooLarge},
      {"/dev/null", true, 0, ""},
      {dir.path(), false, 0, "it is a directory"},
      {dir / "missing", false, 0, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(3, 1);
    std::string error;
    EXPECT_EQ(readFileBytes(c.path, limit, bytes, error), c.ok) << c.path;
    EXPECT_EQ(bytes.size(), c.size) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }

  // A named pipe with a writer: its whole content within the limit, refused
  // past it. The test keeps a reading end of its own open, so the writer's
  // open never waits and the bytes stay in the pipe whether the writer is
  // done before the read begins or not.
  for (const size_t written : {size_t(1000), size_t(5000)}) {
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int keep = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writeEnd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_TRUE(keep >= 0 && writeEnd >= 0);
    fcntl(writeEnd, F_SETFL, fcntl(writeEnd, F_GETFL) & ~O_NONBLOCK);
    std::thread writer([&] {
      const std::vector<uint8_t> bytes(written, 9);
      EXPECT_EQ(write(writeEnd, bytes.data(), bytes.size()), ssize_t(written));  // the pipe holds 64 KiB
      close(writeEnd);
    });
    std::vector<uint8_t> bytes;
    std::string error;
    const bool ok = readFileBytes(fifo, limit, bytes, error);
    writer.join();
    close(keep);
    EXPECT_EQ(ok, written <= 1000) << written;
    EXPECT_EQ(error, written <= 1000 ? "" : tooLarge) << written;
    fs::remove(fifo);
  }
}

// The bytes go into room made once: an endless device holds at most the
// limit and one byte, never a buffer doubled past it (128 MiB for a song
// image limit of 64 MiB); a regular file takes its own size and one byte.
TEST(FileRead, TheBufferNeverGrowsPastTheLimit) {
  TempDir dir;
  constexpr FileLimit limit{"test files", 200000};
  test::writeBytes(dir / "file", std::vector<uint8_t>(150000, 7));
  struct Case {
    fs::path path;
    bool ok;
    size_t mostRoom;
  };
  const Case cases[] = {{"/dev/zero", false, 200001}, {dir / "file", true, 150001}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(readFileBytes(c.path, limit, bytes, error), c.ok) << c.path;
    EXPECT_LE(bytes.capacity(), c.mostRoom) << c.path;
  }
}

TEST(FileRead, TheLimitsNameTheirKindAndLeaveRoomForRealSongs) {
  EXPECT_EQ(SongImageFileLimit.bytes, 64u << 20);
  EXPECT_EQ(SongSourceLimit.bytes, 16u << 20);
  EXPECT_EQ(WaveFileLimit.bytes, 64u << 20);
}

// Each program on an endless or huge input: exit status 1 and one message
// naming the file and the limit.
TEST(InputLimits, EndlessAndHugeInputsAreRefused) {
  TempDir dir;
  // A sparse wave file one byte over the limit, next to a source that names it.
  { std::ofstream big(dir / "big.wav", std::ios::binary); }
  fs::resize_file(dir / "big.wav", (64u << 20) + 1);
  test::writeText(dir / "song.yaml",
                  "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\n"
                  "machines:\n"
                  "  - name: s\n"
                  "    type: Sampler\n"
                  "    waves:\n"
                  "      - {file: big.wav, slot: 0}\n");
  const std::string player = SONGPLAYER_BINARY, songc = SONGC_BINARY;
  const std::string source = (dir / "song.yaml").string(), image = (dir / "x.img").string();
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {player + " --song /dev/zero --info",
       "error: cannot read /dev/zero: larger than 64 MiB, the limit for song image files\n"},
      {player + " --song /dev/zero -render -o " + (dir / "x.wav").string(),
       "error: cannot read /dev/zero: larger than 64 MiB, the limit for song image files\n"},
      {songc + " build /dev/zero -o " + image,
       "/dev/zero: cannot read the song source: larger than 16 MiB, the limit for song sources\n"},
      {songc + " info /dev/urandom", "/dev/urandom: cannot read: larger than 64 MiB, the limit for song image files\n"},
      {songc + " build " + source + " -o " + image, source + ":6: cannot read wave file '" + (dir / "big.wav").string() +
                                                        "': larger than 64 MiB, the limit for wave files\n"},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = test::runCommand(c.command);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_EQ(r.err, c.error) << c.command;
  }
  EXPECT_FALSE(fs::exists(dir / "x.img"));
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

#if defined(__SANITIZE_ADDRESS__)
#define SONGPLAYER_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SONGPLAYER_TESTS_UNDER_ASAN 1
#endif
#endif

// Under a memory limit (ulimit -v, which is setrlimit's RLIMIT_AS) a render
// in any format either succeeds or ends with one "not enough memory" error,
// exit status 1 and nothing left behind: never a crash inside a coder.
// The limits swept go up from the least the program starts with until the
// render succeeds.
TEST(MemoryLimits, EveryFormatSucceedsOrSaysNotEnoughMemory) {
#ifdef SONGPLAYER_TESTS_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer's programs do not run under a memory limit";
#else
  TempDir dir;
  test::writeBytes(dir / "song.img", songFileFromImage(compileSongFile(test::songcFixtures() / "stems.yaml").image));
  const std::string player = "'" SONGPLAYER_BINARY "'";
  auto underLimit = [&](long long kib, const std::string& args) {
    return test::runCommand("cd '" + dir.path().string() + "' && ( ulimit -v " + std::to_string(kib) + " && exec " + player +
                            " " + args + " )");
  };
  // The least memory the program starts with (its libraries mapped).
  long long low = 16 * 1024, high = 256 * 1024;
  while (high - low > 1024) {
    const long long mid = (low + high) / 2;
    (underLimit(mid, "--version").status == 0 ? high : low) = mid;
  }
  const long long stepKiB = 6 * 1024, sweptKiB = 128 * 1024;
  for (const char* output : {"-o x.wav", "-o x.wav --format wav24", "-o x.wav --format wavf", "-o x.flac",
                             "-o x.flac --format flac24", "-o x.ogg", "-o x.opus", "--stems st"}) {
    bool rendered = false;
    for (long long kib = high; kib <= high + sweptKiB && !rendered; kib += stepKiB) {
      const test::CommandRun r = underLimit(kib, "song.img -q --threads 4 " + std::string(output));
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename() != "song.img") left.push_back(entry.path().filename().string());
      rendered = r.status == 0;
      if (rendered) {
        EXPECT_EQ(r.err, "") << output;
        EXPECT_EQ(left.size(), 1u) << output << " at " << kib << " KiB";
      } else {
        EXPECT_EQ(r.status, 1) << output << " at " << kib << " KiB\n" << r.err;
        EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << output << " at " << kib << " KiB\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(left.empty()) << output << " at " << kib << " KiB left " << left.front();
      }
      fs::remove_all(dir / "st");
      for (const char* f : {"x.wav", "x.flac", "x.ogg", "x.opus"}) fs::remove(dir / f);
    }
    EXPECT_TRUE(rendered) << output << " did not render with " << sweptKiB / 1024
                          << " MiB more than the program starts with";
  }
#endif
}

}  // namespace
}  // namespace sp
