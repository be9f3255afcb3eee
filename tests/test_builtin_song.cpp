// The built-in song: its shape (tempo, length, machines, connections, rows,
// sampler waves) and its render, pinned by the SHA-256 of the WAV file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "format/song_image.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of tovrel_-_sarnovaquelbind.wav as `songplayer -render` writes it.
// Change it only with an intended change of the song or of the engine, and say
// so in the commit.
constexpr const char* ExpectedRenderSha256 = "aaeecfadb7d80ce61a314f19fa5ece8d125bd4afb80f25250e629d4a6276fd03";

// SHA-256 of a byte string (libcrypto's), as 64 lower-case hex digits.
std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return "";
  std::string hex;
  char digits[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", digest[i]);
    hex += digits;
  }
  return hex;
}

TEST(Sha256, MatchesTheStandardTestVectors) {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding does not fit behind 56 bytes of message.
  EXPECT_EQ(sha256Hex(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// What the built-in song is made of: tempo and length, machines by type, a
// connection graph that runs forward and never into a generator, one row for
// every effect and the master, one row per tick for every generator, and the
// sampler's two GSM 6.10 waves.
TEST(BuiltinSong, HasTheShapeOfTheSongItIsBuiltFor) {
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  EXPECT_EQ(song.beatsPerMinute, 137);
  EXPECT_EQ(song.ticksPerBeat, 8);
  EXPECT_EQ(song.totalTicks, 4352);
  ASSERT_EQ(song.machineCount(), 50);

  std::map<int, int> types;
  for (uint8_t t : song.machineTypes) ++types[t];
  const std::map<int, int> expectedTypes = {{TypeMaster, 1},       {TypeDrumSynth, 2},    {TypeClipper, 7},
                                            {TypeStereoFilter, 1}, {TypeStereoDelay, 10}, {TypeRatioShaper, 2},
                                            {TypeChorus, 4},       {TypeFilterChain, 2},  {TypeFoldback, 3},
                                            {TypeReverb, 5},       {TypeSampler, 1},      {TypePolySynth, 12}};
  EXPECT_EQ(types, expectedTypes);

  ASSERT_EQ(song.masterRowCount, 1);
  EXPECT_EQ(song.volumeColumn[0], 255);
  EXPECT_EQ(song.ticksPerBeatColumn[0], 8);
  EXPECT_EQ(song.bpmColumn[0], 137);

  // The order: every machine but the master once, the master last.
  std::vector<int> place(50, -1);
  for (size_t k = 0; k < song.processingOrder.size(); ++k) {
    const int m = song.processingOrder[k];
    EXPECT_EQ(place[m], -1) << "machine " << m << " twice in the order";
    place[m] = int(k);
  }
  EXPECT_EQ(song.processingOrder.back(), 0);
  EXPECT_EQ(place[0], 49);

  ASSERT_EQ(song.connections.size(), 49u);
  int fullAmount = 0;
  for (const Connection& c : song.connections) {
    EXPECT_LT(place[c.source], place[c.destination]) << c.source << " -> " << c.destination;
    EXPECT_FALSE(isGenerator(song.machineTypes[c.destination])) << c.source << " -> " << c.destination;
    fullAmount += c.amount == 255;
  }
  EXPECT_GT(fullAmount, 40);

  for (int m = 1; m < 50; ++m) {
    const MachineRecord& r = song.records[m];
    if (isGenerator(r.type)) {
      EXPECT_EQ(r.rowCount, 4352) << "machine " << m;
      EXPECT_LE(r.startTick, r.endTick) << "machine " << m;
      EXPECT_LT(r.startTick, 4352) << "machine " << m;
      if (r.type == TypePolySynth) {
        EXPECT_GE(r.trackCount, 1) << "machine " << m;
        EXPECT_LE(r.trackCount, 3) << "machine " << m;
      }
    } else {
      EXPECT_EQ(r.rowCount, 1) << "machine " << m;
      EXPECT_EQ(r.trackCount, 0) << "machine " << m;
      EXPECT_EQ(r.startTick, 0) << "machine " << m;
      EXPECT_EQ(r.endTick, 65535) << "machine " << m;
    }
    if (r.type == TypeSampler) {
      EXPECT_EQ(r.trackCount, 2);
      const std::vector<WaveEntry> waves = parseWaveEntries(r.data);
      ASSERT_EQ(waves.size(), 2u);
      for (const WaveEntry& w : waves) {
        const WaveFormat f = parseWaveFormat(w.sourceFormat);
        EXPECT_EQ(f.formatTag, 49);
        EXPECT_EQ(f.channels, 1);
        EXPECT_EQ(f.samplesPerSecond, 22050u);
        EXPECT_EQ(w.compressedLength % 65, 0u);
        const double seconds = double(w.compressedLength / 65 * 320) / 22050.0;
        EXPECT_GT(seconds, 0.25) << "wave " << w.waveIndex;
        EXPECT_LT(seconds, 0.42) << "wave " << w.waveIndex;
      }
    }
  }
}

class BuiltinSongSlow : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

// The render is deterministic: `songplayer -render` writes the same bytes on
// every run and on every machine.
TEST_F(BuiltinSongSlow, RenderMatchesItsPinnedSha256) {
  const std::string cmd =
      "cd '" + dir_.string() + "' && '" SONGPLAYER_BINARY "' -render > /dev/null 2> stderr.txt < /dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "songplayer -render failed";
  ASSERT_TRUE(fs::exists(dir_ / "tovrel_-_sarnovaquelbind.wav")) << "no WAV file written";
  const std::vector<uint8_t> wav = test::readBytes(dir_ / "tovrel_-_sarnovaquelbind.wav");
  // 44-byte header, then 4352 ticks of 2414 stereo 16-bit frames.
  EXPECT_EQ(wav.size(), 44u + 4352u * 2414u * 4u);
  EXPECT_EQ(sha256Hex(wav), ExpectedRenderSha256);
}

}  // namespace
}  // namespace sp
