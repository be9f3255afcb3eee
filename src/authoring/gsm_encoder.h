#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "machines/generators/gsm_framing.h"

namespace sp {

// Encodes 16-bit mono samples to GSM 6.10 in the WAV framing (format tag 49):
// 65-byte blocks of two 160-sample frames. The last block is padded with
// silence; an empty input gives no blocks.
std::vector<uint8_t> encodeGsmWav49(std::span<const int16_t> samples);

}  // namespace sp
