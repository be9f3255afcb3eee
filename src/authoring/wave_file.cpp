/*
 * Reads and writes RIFF/WAVE files at the chunk level. parseWaveFile walks the chunks after the
 * 12-byte header, keeping the first fmt and the first data chunk. The WaveFile accessors read
 * fields at fixed fmt offsets, giving 0 when the fmt bytes are too short. makeWaveFile chains
 * putChunk calls and patches the RIFF size last; makePcmWaveFile builds a 16-bit mono PCM fmt
 * chunk for it.
 */
#include "authoring/wave_file.h"

#include <cstring>

#include "format/byte_order.h"
namespace sp {

namespace {

// The written size excludes the pad byte, as RIFF requires.
void putChunk(std::vector<uint8_t>& out, const char* id, std::span<const uint8_t> body) {
  out.insert(out.end(), id, id + 4);
  appendLe32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);  // chunks are padded to an even length
}

}  // namespace

// Offsets in the fmt chunk: tag at 0, channels at 2, rate at 4, bits per sample at 14.
uint16_t WaveFile::formatTag() const { return format.size() >= 2 ? readLe16(&format[0]) : 0; }
uint16_t WaveFile::channels() const { return format.size() >= 4 ? readLe16(&format[2]) : 0; }
uint32_t WaveFile::samplesPerSecond() const { return format.size() >= 8 ? readLe32(&format[4]) : 0; }
uint16_t WaveFile::bitsPerSample() const { return format.size() >= 16 ? readLe16(&format[14]) : 0; }

WaveFile parseWaveFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    throw WaveFileError("not a RIFF/WAVE file");
  WaveFile wave;
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  // The pad step below keeps at <= size, so this unsigned subtraction cannot wrap; a trailing
  // fragment under 8 bytes is ignored.
  while (bytes.size() - at >= 8) {
    const uint8_t* head = bytes.data() + at;
    const size_t size = readLe32(head + 4);
    at += 8;
    // Compared with the remaining bytes rather than at + size, which could overflow.
    if (size > bytes.size() - at)
      throw WaveFileError("chunk '" + std::string(reinterpret_cast<const char*>(head), 4) +
                          "' runs past the end of the file");
    const auto body = bytes.subspan(at, size);
    if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
      wave.format.assign(body.begin(), body.end());
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
      wave.data.assign(body.begin(), body.end());
      haveData = true;
    }
    at += size;
    if (size % 2 && at < bytes.size()) ++at;
  }
  if (!haveFormat) throw WaveFileError("no fmt chunk");
  if (wave.format.size() < 16) throw WaveFileError("fmt chunk is too short");
  if (!haveData) throw WaveFileError("no data chunk");
  return wave;
}

std::vector<uint8_t> makeWaveFile(std::span<const uint8_t> format, std::span<const uint8_t> data, bool withFact,
                                  uint32_t sampleCount) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  putChunk(out, "fmt ", format);
  if (withFact) {
    std::vector<uint8_t> fact;
    appendLe32(fact, sampleCount);
    putChunk(out, "fact", fact);
  }
  putChunk(out, "data", data);
  // Example: a 16-byte fmt, no fact and 100 data bytes give 12 + 24 + 108 = 144 bytes, so riffSize
  // is 136.
  const uint32_t riffSize = uint32_t(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = uint8_t(riffSize >> (8 * i));
  return out;
}

std::vector<uint8_t> makePcmWaveFile(std::span<const int16_t> samples, uint32_t samplesPerSecond) {
  std::vector<uint8_t> format;
  appendLe16(format, 1);
  appendLe16(format, 1);
  appendLe32(format, samplesPerSecond);
  appendLe32(format, samplesPerSecond * 2);
  appendLe16(format, 2);
  appendLe16(format, 16);
  std::vector<uint8_t> data;
  data.reserve(samples.size() * 2);
  for (int16_t s : samples) appendLe16(data, uint16_t(s));
  return makeWaveFile(format, data, false, 0);
}

}  // namespace sp
