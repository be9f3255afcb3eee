/*
 * Pads the last block with silence and encodes each block as two GSM frames through one WAV49
 * codec handle, writing them back to back into a buffer sized up front.
 */
#include "authoring/gsm_encoder.h"

#include <gsm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

namespace sp {

std::vector<uint8_t> encodeGsmWav49(std::span<const int16_t> samples) {
  const size_t blocks = (samples.size() + GsmBlockSamples - 1) / GsmBlockSamples;
  std::vector<uint8_t> out(blocks * GsmBlockBytes);
  const GsmCodec g = makeWav49Codec();
  if (!g) throw std::bad_alloc();
  std::array<gsm_signal, GsmBlockSamples> frame;
  for (size_t b = 0; b < blocks; ++b) {
    frame.fill(0);
    const size_t first = b * GsmBlockSamples;
    const size_t count = std::min<size_t>(GsmBlockSamples, samples.size() - first);
    std::copy_n(samples.begin() + std::ptrdiff_t(first), count, frame.begin());
    uint8_t* block = out.data() + b * GsmBlockBytes;
    gsm_encode(g.get(), frame.data(), block);
    // One handle encodes every frame in turn, so the encoder's state runs on from frame to frame
    // and block to block.
    gsm_encode(g.get(), frame.data() + GsmFrameSamples, block + GsmSecondFrameEncodeOffset);
  }
  return out;
}

}  // namespace sp
