#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sp {

// A RIFF/WAVE file's format chunk and data chunk, as they stand in the file.
struct WaveFile {
  std::vector<uint8_t> format;  // the fmt chunk's bytes
  std::vector<uint8_t> data;    // the data chunk's bytes

  uint16_t formatTag() const;
  uint16_t channels() const;
  uint32_t samplesPerSecond() const;
  uint16_t bitsPerSample() const;
};

// A file that is not a RIFF/WAVE file, or one without fmt or data chunk.
class WaveFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a WAV file into its fmt and data chunks (other chunks are skipped).
// Throws WaveFileError.
WaveFile parseWaveFile(std::span<const uint8_t> bytes);

// A WAV file with the given fmt chunk, a fact chunk of `sampleCount` samples
// when `withFact` (compressed formats), and the data chunk.
std::vector<uint8_t> makeWaveFile(std::span<const uint8_t> format, std::span<const uint8_t> data, bool withFact,
                                  uint32_t sampleCount);

// A 16-bit mono PCM WAV file.
std::vector<uint8_t> makePcmWaveFile(std::span<const int16_t> samples, uint32_t samplesPerSecond);

}  // namespace sp
