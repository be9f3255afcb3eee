#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace sp {

inline constexpr int GsmBlockBytes = 65;     // one block of the WAV framing: two frames
inline constexpr int GsmBlockSamples = 320;  // samples per block

// Encodes 16-bit mono samples to GSM 6.10 in the WAV framing (format tag 49):
// 65-byte blocks of two 160-sample frames. The last block is padded with
// silence; an empty input gives no blocks.
std::vector<uint8_t> encodeGsmWav49(std::span<const int16_t> samples);

// Decodes blocks of the WAV framing back to 16-bit samples (320 per block).
std::vector<int16_t> decodeGsmWav49(std::span<const uint8_t> blocks);

}  // namespace sp
