// The built-in song: its shape (tempo, length, machines, connections, rows,
// sampler waves) and its render, pinned by the SHA-256 of the WAV file.
#include <gtest/gtest.h>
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
#include "engine/song_image.h"
#include "temp_dir.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of tovrel_-_sarnovaquelbind.wav as `songplayer -render` writes it.
// Change it only with an intended change of the song or of the engine, and say
// so in the commit.
constexpr const char* ExpectedRenderSha256 = "aaeecfadb7d80ce61a314f19fa5ece8d125bd4afb80f25250e629d4a6276fd03";

// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hex digits.
std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  static constexpr std::array<uint32_t, 64> K = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::vector<uint8_t> m(bytes);
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(uint8_t(bits >> (8 * i)));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t block = 0; block < m.size(); block += 64) {
    std::array<uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
      const uint8_t* p = &m[block + 4 * size_t(i)];
      w[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, hh] = h;
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    const std::array<uint32_t, 8> add = {a, b, c, d, e, f, g, hh};
    for (int i = 0; i < 8; ++i) h[i] += add[i];
  }
  std::string hex;
  char digits[9];
  for (uint32_t v : h) {
    std::snprintf(digits, sizeof digits, "%08x", v);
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
  const std::map<int, int> expectedTypes = {
      {TypeMaster, 1},      {TypeDrumSynth, 2}, {TypeClipper, 7},   {TypeStereoFilter, 1},
      {TypeStereoDelay, 10}, {TypeRatioShaper, 2}, {TypeChorus, 4},  {TypeFilterChain, 2},
      {TypeFoldback, 3},    {TypeReverb, 5},    {TypeSampler, 1},   {TypePolySynth, 12}};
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

class BuiltinSongSlow : public test::TempDirTest {};

// The render is deterministic: `songplayer -render` writes the same bytes on
// every run and on every machine.
TEST_F(BuiltinSongSlow, RenderMatchesItsPinnedSha256) {
  const std::string cmd =
      "cd '" + dir_.string() + "' && '" SONGPLAYER_BINARY "' -render > /dev/null 2> stderr.txt < /dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "songplayer -render failed";
  std::ifstream in(dir_ / "tovrel_-_sarnovaquelbind.wav", std::ios::binary);
  ASSERT_TRUE(in) << "no WAV file written";
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 44-byte header, then 4352 ticks of 2414 stereo 16-bit frames.
  EXPECT_EQ(wav.size(), 44u + 4352u * 2414u * 4u);
  EXPECT_EQ(sha256Hex(wav), ExpectedRenderSha256);
}

}  // namespace
}  // namespace sp
