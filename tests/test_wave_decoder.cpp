// The GSM 06.10 wave decoder against an independent decoder's output, and what
// it makes of waves it cannot decode in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/song_image.h"
#include "machines/generators/wave_decoder.h"
#include "test_files.h"

namespace sp {
namespace {

// Reads the whole file. An empty result is recorded as a test failure but is still returned, so
// later size checks in the caller fail too instead of reading out of range.
std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> bytes = test::readBytes(path);
  EXPECT_FALSE(bytes.empty()) << "cannot read " << path;
  return bytes;
}

// Assembles a little-endian 32-bit value from four bytes, lowest byte first. For example, bytes 41
// 00 00 00 give 65. The caller must make sure that four bytes are readable at p.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A GSM WAV fixture: the first 20 bytes of its fmt chunk, the data chunk, and
// the samples an independent decoder made of it.
struct GsmFixture {
  std::vector<uint8_t> format;
  std::vector<uint8_t> payload;
  std::vector<int16_t> expected;
};

// Walks the RIFF chunks after the 12-byte RIFF/WAVE header. Each chunk is a 4-byte id, a 4-byte
// size and then its body. A later chunk with the same id replaces an earlier one. The expected
// samples are read from the .s16 file as little-endian 16-bit pairs, and an odd trailing byte is
// dropped.
GsmFixture loadFixture(const std::string& name) {
  const std::string dir = std::string(SONGPLAYER_FIXTURES) + "/gsm/";
  const std::vector<uint8_t> wav = readFile(dir + name + ".wav");
  GsmFixture fx;
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
    ADD_FAILURE() << name << ".wav is not a RIFF WAVE file";
    return fx;
  }
  for (size_t at = 12; at + 8 <= wav.size();) {
    const uint32_t size = le32(&wav[at + 4]);
    const uint8_t* body = &wav[at + 8];
    // A chunk whose declared size runs past the end stops the walk, so a truncated data chunk
    // leaves payload empty and the check below fails.
    if (at + 8 + size > wav.size()) break;
    if (std::memcmp(&wav[at], "fmt ", 4) == 0 && size >= 20) fx.format.assign(body, body + 20);
    if (std::memcmp(&wav[at], "data", 4) == 0) fx.payload.assign(body, body + size);
    // Chunk bodies are padded to an even length. A 65-byte body advances by 8 + 65 + 1 = 74 bytes.
    at += 8 + size + (size & 1);
  }
  const std::vector<uint8_t> raw = readFile(dir + name + ".s16");
  // Low byte first, narrowed to 16 bits. For example, 00 80 gives 0x8000, which is -32768.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) fx.expected.push_back(int16_t(raw[i] | raw[i + 1] << 8));
  EXPECT_EQ(fx.format.size(), 20u) << name;
  EXPECT_FALSE(fx.payload.empty()) << name;
  return fx;
}

// Stands in for a parsed song entry. The format comes from the 20 fmt bytes, and decodedLength is
// the entry's length field in bytes, which decodeWave may rewrite.
WaveSlot slotFor(std::span<const uint8_t> format, size_t decodedLength) {
  WaveSlot slot;
  slot.filled = true;
  slot.sourceFormat = parseWaveFormat(format);
  slot.decodedLength = decodedLength;
  return slot;
}

TEST(WaveDecoder, MatchesAnIndependentDecoderByteForByte) {
  for (const auto& [name, rate] : {std::pair{"tone22050", 22050u}, std::pair{"tone44100", 44100u}}) {
    SCOPED_TRACE(name);
    const GsmFixture fx = loadFixture(name);
    const WaveFormat format = parseWaveFormat(fx.format);
    EXPECT_EQ(format.samplesPerSecond, rate);
    EXPECT_EQ(gsmFormatProblem(format), "");
    ASSERT_EQ(fx.payload.size() % GsmBlockBytes, 0u);
    // Each whole block decodes to a fixed sample count. tone22050's 20 blocks give 6400 samples.
    ASSERT_EQ(fx.expected.size(), fx.payload.size() / GsmBlockBytes * GsmBlockSamples);

    // The entry's length is the decoded size in bytes; the buffer has room for twice that.
    WaveSlot slot = slotFor(fx.format, fx.expected.size() * 2);
    EXPECT_EQ(decodeWave(slot, fx.payload), "");
    EXPECT_EQ(slot.decodedLength, fx.expected.size() * 2);
    ASSERT_GE(slot.samples.size(), fx.expected.size());
    // Only the expected prefix is compared, because the buffer may be longer than the decoded
    // samples.
    EXPECT_TRUE(std::equal(fx.expected.begin(), fx.expected.end(), slot.samples.begin()));
  }
}

TEST(WaveDecoder, DecodesWhatItCanOfAnImperfectWave) {
  const GsmFixture fx = loadFixture("tone22050");  // 20 blocks, 6400 samples
  ASSERT_EQ(fx.expected.size(), 6400u);
  // Writes a 16-bit little-endian value into a copy of the fmt bytes. Offset 0 is the format tag,
  // 2 the channels, 12 the block align and 18 the samples per block.
  auto withFormat = [&](int offset, uint16_t value) {
    std::vector<uint8_t> f = fx.format;
    f[size_t(offset)] = uint8_t(value);
    f[size_t(offset) + 1] = uint8_t(value >> 8);
    return f;
  };
  std::vector<uint8_t> trailing = fx.payload;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7});
  const std::vector<uint8_t> shortPayload(fx.payload.begin(), fx.payload.begin() + 64);

  struct Case {
    const char* what;
    std::vector<uint8_t> format;
    std::vector<uint8_t> payload;
    size_t decodedLength;  // the entry's field
    size_t samples;        // samples produced, a prefix of the expected ones
    const char* problem;   // part of the warning; "" for none
  };
  // A length of 1000 bytes gives room for 2000 bytes, which is 1000 samples. That holds 3 whole
  // 320-sample blocks, so 960 samples decode and decodedLength becomes 1920. The huge length is
  // bounded by the payload's 6400 samples.
  const Case cases[] = {
      {"a length that fits exactly", fx.format, fx.payload, 12800, 6400, ""},
      {"a huge length from a bad file", fx.format, fx.payload, 0xFFFFFFFFu, 6400, ""},
      {"trailing bytes", fx.format, trailing, 12800, 6400, "not a whole number of 65-byte blocks, the last 7 bytes"},
      {"a length too short", fx.format, fx.payload, 1000, 960, "room for 3 of 20 blocks"},
      {"a payload shorter than a block", fx.format, shortPayload, 12800, 0, "the last 64 bytes are not decoded"},
      {"PCM", withFormat(0, 1), fx.payload, 12800, 0,
       "format tag 1, 1 channels, block align 65, 320 samples per block is not"},
      {"stereo", withFormat(2, 2), fx.payload, 12800, 0, "is not mono GSM 6.10"},
      {"another block size", withFormat(12, 64), fx.payload, 12800, 0, "is not mono GSM 6.10"},
      {"other samples per block", withFormat(18, 160), fx.payload, 12800, 0, "is not mono GSM 6.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveSlot slot = slotFor(c.format, c.decodedLength);
    const std::string problem = decodeWave(slot, c.payload);
    // An empty problem means no warning is expected; otherwise the case's text must appear
    // somewhere in the warning.
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // decodedLength must become the bytes actually decoded, which is 0 for every rejected format.
    EXPECT_EQ(slot.decodedLength, c.samples * 2);
    // The buffer never outgrows what the payload can decode to.
    EXPECT_LE(slot.samples.size(), 6400u);
    EXPECT_TRUE(std::equal(fx.expected.begin(), fx.expected.begin() + ptrdiff_t(c.samples), slot.samples.begin()));
    // Whatever lies past the decoded prefix must be silence.
    EXPECT_TRUE(
        std::all_of(slot.samples.begin() + ptrdiff_t(c.samples), slot.samples.end(), [](int16_t s) { return s == 0; }));
  }
}

}  // namespace
}  // namespace sp
