// songc play --watch: a source compiled again when it or a wave file changes,
// its mistakes reported while the last good song plays on. Driven poll by
// poll, with no clock: each change moves the file's time on by itself.
#include <gtest/gtest.h>

#include <chrono>

#include "authoring/live_source.h"
#include "authoring/wave_file.h"
#include "songc_helpers.h"

namespace sp {
namespace {

using namespace std::chrono_literals;

// Writes `text` and moves the file's modification time `step` seconds on, so
// that the change shows whatever the file system's time resolution.
void rewrite(const std::filesystem::path& file, const std::string& text, int step) {
  const auto before =
      std::filesystem::exists(file) ? std::filesystem::last_write_time(file) : std::filesystem::file_time_type{};
  test::writeText(file, text);
  std::filesystem::last_write_time(file, before + std::chrono::seconds(step) + 1s);
}

TEST(LiveSource, RecompilesOnAChangedSourceOrWaveAndKeepsTheLastGoodSong) {
  test::TempDir dir;
  const std::string head =
      "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n"
      "  - {name: s, type: Sampler, waves: [hit.wav]}\nconnections: [s -> master]\n";
  test::writeBytes(dir / "hit.wav", makePcmWaveFile(std::vector<int16_t>(320, 1000), 22050));
  rewrite(dir / "song.yaml", head, 0);

  LiveSource live(dir / "song.yaml", {});
  ASSERT_TRUE(live.start()) << live.errors();
  const std::vector<uint8_t> first = live.song().image;
  EXPECT_EQ(live.poll(), LiveSource::Change::None);

  // A mistake: reported with its line, the old song stays.
  rewrite(dir / "song.yaml", head + "order: [s, nobody]\n", 1);
  EXPECT_EQ(live.poll(), LiveSource::Change::Failed);
  EXPECT_NE(live.errors().find("song.yaml:5: the processing order names unknown machine 'nobody'"), std::string::npos)
      << live.errors();
  EXPECT_TRUE(live.song().image == first);
  EXPECT_EQ(live.poll(), LiveSource::Change::None);  // nothing new: no second report

  // Mended: a new song.
  rewrite(dir / "song.yaml", "song: {beatsPerMinute: 90, ticksPerBeat: 4, length: 16}\n" + head.substr(head.find('\n') + 1),
          2);
  EXPECT_EQ(live.poll(), LiveSource::Change::Recompiled);
  EXPECT_EQ(live.song().image[4], 90);  // the tempo follows the image's four-byte tag
  const std::vector<uint8_t> second = live.song().image;

  // The wave file changes: compiled again, with the new wave in the image.
  test::writeBytes(dir / "hit.wav", makePcmWaveFile(std::vector<int16_t>(960, -3000), 22050));
  std::filesystem::last_write_time(dir / "hit.wav", std::filesystem::last_write_time(dir / "hit.wav") + 5s);
  EXPECT_EQ(live.poll(), LiveSource::Change::Recompiled);
  EXPECT_FALSE(live.song().image == second);
  EXPECT_EQ(live.poll(), LiveSource::Change::None);
}

TEST(LiveSource, ASourceThatNeverCompiledIsWatchedUntilItDoes) {
  test::TempDir dir;
  rewrite(dir / "song.yaml", "song: {beatsPerMinute: 120}\n", 0);
  LiveSource live(dir / "song.yaml", {});
  EXPECT_FALSE(live.start());
  EXPECT_NE(live.errors().find("song.yaml:1: song: 'ticksPerBeat' is missing"), std::string::npos);
  rewrite(dir / "song.yaml", "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\n", 1);
  EXPECT_EQ(live.poll(), LiveSource::Change::Recompiled);
}

}  // namespace
}  // namespace sp
