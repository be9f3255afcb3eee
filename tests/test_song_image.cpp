// Walking song images, and rejecting malformed ones with the offset and rule.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "format/song_file.h"
#include "format/song_image.h"
#include "song_images.h"

namespace sp {
namespace {

using test::keepRow;
using test::testWave;

// Master with two rows, a DrumSynth with trackCount 2 (rows stay 17 bytes), a
// Sampler whose wave entries come in the order 1, 0, a PolySynth without rows
// and a Reverb; two connections.
std::vector<uint8_t> walkImage() {
  // Header values are beats per minute 137, ticks per beat 8 and 100 total ticks, as the first
  // test reads them back.
  ImageBuilder b(137, 8, 100);
  // Each master row is volume, ticks per beat, beats per minute: row 0 sets tempo 8 x 137 and row
  // 1 only volume 200, with 255 in the other columns.
  b.masterRows({{255, 8, 137}, {200, 255, 255}});
  // Fields are type, start tick, end tick, track count, rows and waves; three rows of 17 bytes
  // give the 51 data bytes checked below.
  b.add({TypeDrumSynth, 4, 90, 2, {keepRow(17), keepRow(17), keepRow(17)}, {}});
  // The wave entries are stored with index 1 first, then index 0, so the test shows that entry
  // order need not follow the index.
  b.add({TypeSampler, 0, 100, 2, {keepRow(10)}, {testWave(1, 3), testWave(0, 2)}});
  b.add({TypePolySynth, 0, 100, 3, {}, {}});
  // End tick 65535 and track count 0 are accepted for a Reverb, and its single row is 5 bytes.
  b.add({TypeReverb, 0, 65535, 0, {keepRow(5)}, {}});
  // Machine 1 (the DrumSynth) feeds machine 4 (the Reverb) at amount 255, and the Reverb feeds the
  // master at 128.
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
  // 11 fixed header bytes, one type byte per machine (5), one processing order entry per machine
  // (5), one connection count byte, then 2 connections of 3 bytes each: 28.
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
  // One wave count byte, then each entry is 29 bytes plus its compressed data (3 x 65 = 195 and 2
  // x 65 = 130 here), then the 10-byte row.
  EXPECT_EQ(sampler.data.size(), 1u + (29 + 3 * 65) + (29 + 2 * 65) + 10);
  size_t rowsOffset = 0;
  // The parser returns the entries in stored order and sets rowsOffset to the first byte after the
  // last wave, where the rows begin.
  const auto waves = parseWaveEntries(sampler.data, &rowsOffset);
  ASSERT_EQ(waves.size(), 2u);
  EXPECT_EQ(waves[0].waveIndex, 1);
  EXPECT_EQ(waves[0].compressedLength, 195u);
  EXPECT_EQ(waves[1].decodedLength, 1280u);
  EXPECT_EQ(parseWaveFormat(waves[1].sourceFormat).samplesPerSecond, 22050u);
  // The single 10-byte row follows the waves, so rows start 10 bytes before the end of the data.
  EXPECT_EQ(rowsOffset, sampler.data.size() - 10);
  EXPECT_EQ(song.records[3].data.size(), 0u);  // PolySynth without rows
  EXPECT_EQ(song.records[4].data.size(), 5u);
  ASSERT_EQ(song.connections.size(), 2u);
  EXPECT_EQ(song.connections[1].amount, 128);
}

// A builder given no machines still writes the master, so the smallest valid image has one machine
// and no master rows.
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
  // The song file's trailing length lets the image be cut back out at its exact size.
  EXPECT_EQ(imageFromSongFile(file).size(), image.size());
  file.pop_back();
  // Dropping the last byte breaks the stored length, and a two-byte file cannot even hold one.
  EXPECT_THROW(imageFromSongFile(file), SongImageError);
  EXPECT_THROW(imageFromSongFile(std::vector<uint8_t>{1, 2}), SongImageError);
}

// The names chunk between the image and its stored length, written by hand:
// tag, payload length, the count and the names.
std::vector<uint8_t> namedFile(const std::vector<uint8_t>& image, const std::vector<uint8_t>& payload,
                               const std::vector<uint8_t>& before = {}) {
  std::vector<uint8_t> file = image;
  file.insert(file.end(), before.begin(), before.end());
  // The chunk length is written little-endian with only its low byte set, so the payload must stay
  // under 256 bytes.
  file.insert(file.end(), {'N', 'A', 'M', 'E', uint8_t(payload.size()), 0, 0, 0});
  file.insert(file.end(), payload.begin(), payload.end());
  const uint32_t n = uint32_t(image.size());
  // The image length follows the chunks as 4 bytes, low byte first, so a reader can tell where the
  // image ends.
  file.insert(file.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
  return file;
}

TEST(SongFile, NamesTheMachinesFromItsNamesChunkOrByType) {
  const auto image = walkImage();
  const SongLayout song = parseSongImage(image);
  // Without a names chunk, each machine other than the master is named by its type plus a count
  // within that type.
  const std::vector<std::string> byType = {"master", "drumSynth1", "sampler1", "polySynth1", "reverb1"};
  EXPECT_EQ(songFileMachineNames(songFileFromImage(image), song), byType);

  const std::vector<std::string> names = {"master", "kick", "voice", "_pad-2", "room"};
  const auto file = songFileFromImage(image, names);
  // The payload starts with a count of 4 (the master is not listed), then each name as a length
  // byte and its characters.
  EXPECT_TRUE(file == namedFile(image, {4, 4,   'k', 'i', 'c', 'k', 5,   'v', 'o', 'i', 'c', 'e',
                                        6, '_', 'p', 'a', 'd', '-', '2', 4,   'r', 'o', 'o', 'm'}));
  EXPECT_EQ(songFileMachineNames(file, song), names);
  EXPECT_TRUE(imageFromSongFile(file).size() == image.size());
  // A chunk of another kind is skipped, before or after the names.
  const auto withOther = namedFile(image, {4, 1, 'a', 1, 'b', 1, 'c', 1, 'd'}, {'N', 'o', 't', 'e', 2, 0, 0, 0, 'h', 'i'});
  EXPECT_EQ(songFileMachineNames(withOther, song), (std::vector<std::string>{"master", "a", "b", "c", "d"}));
  // A name with a space is refused when the file is written, with std::invalid_argument rather
  // than SongImageError.
  EXPECT_THROW(songFileFromImage(image, {"master", "a b", "c", "d", "e"}), std::invalid_argument);
}

TEST(SongFile, RejectsChunksThatBreakTheLayout) {
  const auto image = walkImage();
  const SongLayout song = parseSongImage(image);
  const uint32_t stored = uint32_t(image.size());
  const std::vector<uint8_t> four = {4, 1, 'a', 1, 'b', 1, 'c', 1, 'd'};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t offset;
    const char* message;
  };
  // Appends raw chunk bytes and then the true image length, so each case isolates a fault in the
  // chunk area.
  auto withTail = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> file = image;
    file.insert(file.end(), tail.begin(), tail.end());
    file.insert(file.end(), {uint8_t(stored), uint8_t(stored >> 8), uint8_t(stored >> 16), uint8_t(stored >> 24)});
    return file;
  };
  // Overwrites only the low two bytes of the stored length, which is enough while the image stays
  // under 65536 bytes.
  auto withStored = [&](uint32_t n) {
    std::vector<uint8_t> file = songFileFromImage(image);
    file[file.size() - 4] = uint8_t(n);
    file[file.size() - 3] = uint8_t(n >> 8);
    return file;
  };
  // chunk is where the first chunk head starts, right after the image; payload skips the 8-byte
  // head (4-byte tag and 4-byte length).
  const size_t chunk = image.size(), payload = image.size() + 8;
  // Offsets point at the offending chunk head, at a name's length byte, or at the payload end when
  // names run out. For example, {2, 1, 'a', 1, 'a'} is reported at payload + 3, the second name.
  const Case cases[] = {
      {"stored length past the end", withStored(stored + 1), image.size(), "is more than the"},
      {"a stored length inside the image", withStored(40), 40, "which are not chunks"},
      {"a cut chunk head", withTail({'N', 'A', 'M'}), chunk, "a chunk head needs 8 bytes, 3 are left"},
      {"a tag not of letters", withTail({'N', 'A', 'M', '1', 0, 0, 0, 0}), chunk, "a tag of four letters"},
      {"a chunk running past", withTail({'N', 'A', 'M', 'E', 9, 0, 0, 0, 1}), chunk, "run past the stored length"},
      {"two names chunks", namedFile(image, four, {'N', 'A', 'M', 'E', 1, 0, 0, 0, 0}), chunk + 9, "two names chunks"},
      {"an empty names chunk", namedFile(image, {}), payload, "the names chunk is empty"},
      {"names missing", namedFile(image, {4, 1, 'a'}), payload + 3, "ends after 1 of its 4 names"},
      {"a name running past", namedFile(image, {1, 5, 'a'}), payload + 1, "runs past the names chunk"},
      {"a name with a space", namedFile(image, {1, 3, 'a', ' ', 'b'}), payload + 1, "not a machine name"},
      {"a name that is a path", namedFile(image, {1, 4, '.', '.', '/', 'a'}), payload + 1, "not a machine name"},
      {"a control character", namedFile(image, {1, 2, 'a', 27}), payload + 1, "not a machine name"},
      {"the master's name", namedFile(image, {1, 6, 'm', 'a', 's', 't', 'e', 'r'}), payload + 1, "not a machine name"},
      {"a name twice", namedFile(image, {2, 1, 'a', 1, 'a'}), payload + 3, "names two machines 'a'"},
      {"bytes after the names", namedFile(image, {1, 1, 'a', 0}), payload + 3, "1 bytes follow the last name"},
      {"too few names for the song", namedFile(image, {1, 1, 'a'}), image.size(), "names 1 machines, the image has 4"},
  };
  // Each case must throw SongImageError whose message holds the expected text and whose offset
  // matches exactly.
  for (const Case& c : cases) {
    try {
      songFileMachineNames(c.file, song);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SongImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(e.offset(), c.offset) << c.name << ": " << e.what();
    }
  }
  // A name of 64 characters fits, one of 65 does not.
  std::vector<uint8_t> longest = {1, 64};
  longest.insert(longest.end(), 64, 'x');
  // A length byte of 64 with 64 characters is accepted as the upper bound.
  EXPECT_EQ(splitSongFile(namedFile(image, longest)).names.at(0), std::string(64, 'x'));
  longest[1] = 65;
  longest.push_back('x');
  EXPECT_THROW(splitSongFile(namedFile(image, longest)), SongImageError);
}

struct Malformed {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  size_t offset;  // AnyOffset: not checked
  const char* message;
};
// The largest size_t value, which no real image offset can reach.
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
         // Keeps only the bytes before the type list and sets byte 10, the machine count, to zero.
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
  // Each case starts from a fresh image, so one change never carries into the next case.
  for (const Malformed& c : cases) {
    auto image = walkImage();
    c.change(image);
    try {
      parseSongImage(image);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SongImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      // Cases whose failure point depends on where the walk gives up check only the message.
      if (c.offset != AnyOffset) {
        EXPECT_EQ(e.offset(), c.offset) << c.name << ": " << e.what();
      }
    }
  }
}

TEST(SongImage, PolySynthWithMoreThanTenTracksIsRejected) {
  ImageBuilder b;
  // The default builder's header is used, and a PolySynth with 11 tracks fails to parse even
  // though it has no rows.
  b.add({TypePolySynth, 0, 10, 11, {}, {}});
  const auto image = b.build();
  EXPECT_THROW(parseSongImage(image), SongImageError);
}

TEST(SongImage, EveryPrefixIsRejectedWithoutReadingPastTheEnd) {
  const auto image = walkImage();
  // Every strict prefix, including the empty one, must fail with SongImageError rather than read
  // past the buffer.
  for (size_t n = 0; n < image.size(); ++n) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + long(n));
    EXPECT_THROW(parseSongImage(prefix), SongImageError) << n;
  }
}

}  // namespace
}  // namespace sp
