#pragma once
// Small song images shared by the tests.
#include <vector>

#include "format/image_builder.h"
#include "format/song_image.h"

namespace sp::test {

// A row of `bytes` bytes that changes nothing (all 255).
inline std::vector<uint8_t> keepRow(size_t bytes) { return std::vector<uint8_t>(bytes, 255); }

// A sampler wave entry with a payload of `blocks` 65-byte GSM blocks of `fill`.
inline BuilderWave testWave(int index, int blocks, uint8_t fill = 0) {
  BuilderWave w;
  w.waveIndex = index;
  w.decodedLength = uint32_t(blocks) * 640;
  w.format = gsmWaveFormat(22050);
  w.payload.assign(size_t(blocks) * 65, fill);
  return w;
}

}  // namespace sp::test
