#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machines/generators/gsm_framing.h"
#include "machines/machine.h"

namespace sp {

// Decodes whole 65-byte blocks of `payload` (GSM 06.10, format tag 49 framing)
// into `out` as signed 16-bit mono samples at the wave's own rate, block after
// block while a whole block of 320 samples still fits. The rest of `out` is
// left as it is. Returns the number of samples written (a multiple of 320);
// the trailing bytes of a payload that is not a whole number of blocks are
// ignored. Does not look at the format: check it with gsmFormatProblem.
size_t decodeGsmBlocks(std::span<const uint8_t> payload, std::span<int16_t> out);

// One wave slot of a sampler.
struct WaveSlot {
  bool filled = false;            // a wave entry named this slot
  std::vector<int16_t> samples;   // decoded samples; zero past decodedLength
  size_t decodedLength = 0;       // bytes: the entry's size until decoded, then the bytes produced
  uint32_t compressedLength = 0;  // bytes of the GSM payload
  WaveFormat sourceFormat;
};

// Decodes `payload` into `slot`, whose decodedLength, compressedLength and
// sourceFormat hold the entry's fields. The zero-filled sample buffer has room
// for decodedLength bytes of samples twice over, but never for more than the
// payload can decode to (the rest could never be read), so a bad length in
// the file cannot make it huge. Afterwards decodedLength is the number of
// bytes produced: 0 when the format is not mono GSM 6.10 (a silent wave).
// Returns an empty string when the whole payload decoded, otherwise a
// description of what was not decoded.
std::string decodeWave(WaveSlot& slot, std::span<const uint8_t> payload);

}  // namespace sp
