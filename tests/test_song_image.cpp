// Walking song images, and rejecting malformed ones with the offset and rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/song_image.h"
#include "song_images.h"

namespace sp {
namespace {

using test::keepRow;
using test::testWave;

// Master with two rows, a DrumSynth with trackCount 2 (rows stay 17 bytes), a
// Sampler whose wave entries come in the order 1, 0, a PolySynth without rows
// and a Reverb; two connections.
std::vector<uint8_t> walkImage() {
  ImageBuilder b(137, 8, 100);
  b.masterRows({{255, 8, 137}, {200, 255, 255}});
  b.add({TypeDrumSynth, 4, 90, 2, {keepRow(17), keepRow(17), keepRow(17)}, {}});
  b.add({TypeSampler, 0, 100, 2, {keepRow(10)}, {testWave(1, 3), testWave(0, 2)}});
  b.add({TypePolySynth, 0, 100, 3, {}, {}});
  b.add({TypeReverb, 0, 65535, 0, {keepRow(5)}, {}});
  b.connect(1, 4, 255).connect(4, 0, 128);
  return b.build();
}

TEST(SongImage, WalksEveryRecordToTheStoredLength) {
  const auto image = walkImage();
  const SongLayout song = parseSongImage(image);
  EXPECT_EQ(song.beatsPerMinute, 137);
  EXPECT_EQ(song.ticksPerBeat, 8);
  EXPECT_EQ(song.totalTicks, 100);
  ASSERT_EQ(song.machineCount(), 5);
  EXPECT_EQ(song.headerBytes, size_t(11 + 5 + 5 + 1 + 6));
  EXPECT_EQ(song.masterRowCount, 2);
  EXPECT_EQ(song.volumeColumn[1], 200);
  EXPECT_EQ(song.bpmColumn[0], 137);

  const MachineRecord& drum = song.records[1];
  EXPECT_EQ(drum.startTick, 4);
  EXPECT_EQ(drum.endTick, 90);
  EXPECT_EQ(drum.trackCount, 2);
  EXPECT_EQ(drum.data.size(), 3u * 17);
  const MachineRecord& sampler = song.records[2];
  EXPECT_EQ(sampler.data.size(), 1u + (29 + 3 * 65) + (29 + 2 * 65) + 10);
  size_t rowsOffset = 0;
  const auto waves = parseWaveEntries(sampler.data, &rowsOffset);
  ASSERT_EQ(waves.size(), 2u);
  EXPECT_EQ(waves[0].waveIndex, 1);
  EXPECT_EQ(waves[0].compressedLength, 195u);
  EXPECT_EQ(waves[1].decodedLength, 1280u);
  EXPECT_EQ(parseWaveFormat(waves[1].sourceFormat).samplesPerSecond, 22050u);
  EXPECT_EQ(rowsOffset, sampler.data.size() - 10);
  EXPECT_EQ(song.records[3].data.size(), 0u);  // PolySynth without rows
  EXPECT_EQ(song.records[4].data.size(), 5u);
  ASSERT_EQ(song.connections.size(), 2u);
  EXPECT_EQ(song.connections[1].amount, 128);
}

TEST(SongImage, OnlyTheMaster) {
  ImageBuilder b(120, 4, 10);
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  EXPECT_EQ(song.machineCount(), 1);
  EXPECT_EQ(song.masterRowCount, 0);
}

TEST(SongImage, SongFileCarriesItsLength) {
  const auto image = walkImage();
  auto file = songFileFromImage(image);
  EXPECT_EQ(imageFromSongFile(file).size(), image.size());
  file.pop_back();
  EXPECT_THROW(imageFromSongFile(file), SongImageError);
  EXPECT_THROW(imageFromSongFile(std::vector<uint8_t>{1, 2}), SongImageError);
}

struct Malformed {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  size_t offset;  // AnyOffset: not checked
  const char* message;
};
constexpr size_t AnyOffset = size_t(-1);

TEST(SongImage, RejectsMalformedImages) {
  // Offsets in walkImage(): types at 11, order at 16, connection count at 21,
  // connections at 22, master record at 28 (2 rows: columns at 30, 32, 34),
  // DrumSynth record at 36.
  const size_t samplerRecord = 36 + 7 + 3 * 17;
  const std::vector<Malformed> cases = {
      {"magic", [](auto& i) { i[2] = 'X'; }, 0, "wrong magic"},
      {"truncated", [](auto& i) { i.pop_back(); }, AnyOffset, "truncated"},
      {"no machines",
       [](auto& i) {
         i.resize(11);
         i[10] = 0;
       },
       10, "machine count is 0"},
      {"type without machine", [](auto& i) { i[12] = 3; }, 12, "type code 3"},
      {"type above 20", [](auto& i) { i[15] = 21; }, 15, "type code 21"},
      {"second master", [](auto& i) { i[13] = 0; }, 13, "second master"},
      {"machine 0 not master", [](auto& i) { i[11] = 2; }, 11, "not the master"},
      {"order entry", [](auto& i) { i[17] = 5; }, 17, "processing order names machine 5"},
      {"order end", [](auto& i) { i[20] = 4; }, 20, "last processing order entry"},
      {"connection", [](auto& i) { i[23] = 9; }, 22, "connection 0 names machine 9"},
      {"header bpm", [](auto& i) { i[4] = 0; }, 4, "beats per minute is 0"},
      {"header ticks per beat", [](auto& i) { i[5] = 0; }, 5, "ticks per beat is 0"},
      {"master row ticks per beat", [](auto& i) { i[33] = 0; }, 33, "master row 1 sets ticks per beat to 0"},
      {"master row bpm", [](auto& i) { i[34] = 0; }, 34, "master row 0 sets beats per minute to 0"},
      {"sampler tracks", [=](auto& i) { i[samplerRecord + 6] = 11; }, samplerRecord + 6, "11 tracks"},
      {"sampler waves", [=](auto& i) { i[samplerRecord + 7] = 11; }, samplerRecord + 7, "11 waves"},
      {"wave index outside", [=](auto& i) { i[samplerRecord + 8] = 2; }, samplerRecord + 8, "wave index 2 is outside 0..1"},
      {"wave index twice", [=](auto& i) { i[samplerRecord + 8] = 0; }, samplerRecord + 8 + 29 + 195,
       "wave index 0 is used twice"},
      {"trailing bytes", [](auto& i) { i.push_back(0); }, AnyOffset, "bytes before the stored length"},
  };
  for (const Malformed& c : cases) {
    auto image = walkImage();
    c.change(image);
    try {
      parseSongImage(image);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SongImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      if (c.offset != AnyOffset) {
        EXPECT_EQ(e.offset(), c.offset) << c.name << ": " << e.what();
      }
    }
  }
}

TEST(SongImage, PolySynthWithMoreThanTenTracksIsRejected) {
  ImageBuilder b;
  b.add({TypePolySynth, 0, 10, 11, {}, {}});
  const auto image = b.build();
  EXPECT_THROW(parseSongImage(image), SongImageError);
}

TEST(SongImage, EveryPrefixIsRejectedWithoutReadingPastTheEnd) {
  const auto image = walkImage();
  for (size_t n = 0; n < image.size(); ++n) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + long(n));
    EXPECT_THROW(parseSongImage(prefix), SongImageError) << n;
  }
}

}  // namespace
}  // namespace sp
