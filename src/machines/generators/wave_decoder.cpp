/*
 * Decodes GSM 6.10 payloads, two frames per 65-byte block, into 16-bit samples and fills a
 * sampler's wave slot with them, returning one string that describes whatever part of the payload
 * was not decoded.
 */
#include "machines/generators/wave_decoder.h"

#include <gsm.h>

#include <algorithm>

namespace sp {

size_t decodeGsmBlocks(std::span<const uint8_t> payload, std::span<int16_t> out) {
  // Decodes only the blocks whose bytes are all present and whose samples all fit: 200 bytes with
  // room for 500 samples give min(3, 1) = 1 block.
  const size_t blocks = std::min(payload.size() / GsmBlockBytes, out.size() / GsmBlockSamples);
  if (blocks == 0) return 0;
  const GsmCodec decoder = makeWav49Codec();
  // If the codec cannot be made, nothing is decoded.
  if (!decoder) return 0;
  size_t written = 0;
  gsm_byte block[GsmBlockBytes];
  gsm_signal samples[GsmBlockSamples];
  for (size_t b = 0; b < blocks; ++b) {
    std::copy_n(payload.data() + b * GsmBlockBytes, GsmBlockBytes, block);
    // The second frame of a block is decoded into the second half of samples; a failed decode
    // stops the loop, keeping the blocks already written.
    if (gsm_decode(decoder.get(), block, samples) != 0 ||
        gsm_decode(decoder.get(), block + GsmSecondFrameDecodeOffset, samples + GsmFrameSamples) != 0)
      break;
    std::copy_n(samples, GsmBlockSamples, out.data() + written);
    written += GsmBlockSamples;
  }
  return written;
}

std::string decodeWave(WaveSlot& slot, std::span<const uint8_t> payload) {
  const std::string formatProblem = gsmFormatProblem(slot.sourceFormat);
  const size_t entryLength = slot.decodedLength;
  const size_t blocks = formatProblem.empty() ? payload.size() / GsmBlockBytes : 0;
  // The entry's length in bytes, twice over, is as many 16-bit samples.
  const size_t room = std::min(entryLength, blocks * GsmBlockSamples);
  slot.samples.assign(room, 0);
  const size_t produced = decodeGsmBlocks(payload, slot.samples);
  // The count is turned back into bytes, so 320 samples produced give 640.
  slot.decodedLength = produced * 2;

  // A format problem gives room 0, so the slot ends with no samples and decodedLength 0.
  if (!formatProblem.empty()) return formatProblem + "; the wave is silent";
  std::string problem;
  auto add = [&problem](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
  if (payload.size() % GsmBlockBytes != 0)
    add("payload of " + std::to_string(payload.size()) + " bytes is not a whole number of 65-byte blocks, the last " +
        std::to_string(payload.size() % GsmBlockBytes) + " bytes are not decoded");
  const size_t fitting = room / GsmBlockSamples;
  if (fitting < blocks)
    add("decoded length of " + std::to_string(entryLength) + " bytes leaves room for " + std::to_string(fitting) + " of " +
        std::to_string(blocks) + " blocks");
  if (produced < fitting * GsmBlockSamples)
    add("the GSM decoder stopped after " + std::to_string(produced / GsmBlockSamples) + " of " + std::to_string(fitting) +
        " blocks");
  return problem;
}

}  // namespace sp
