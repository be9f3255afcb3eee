/*
 * Builds the 44-byte PCM WAV header and turns interleaved float samples into little-endian 16-bit
 * bytes.
 */
#include "wav/wav_format.h"

#include <cstring>

#include "dsp/pcm16.h"
#include "format/byte_order.h"

namespace sp {

namespace {

constexpr uint32_t FormatChunkBytes = 16;
constexpr uint8_t PcmFormatTag = 1;

}  // namespace

std::array<uint8_t, WavHeaderBytes> wavHeader(uint32_t dataBytes) {
  // Zeroed first, so one-byte writes below leave each field's upper bytes zero.
  std::array<uint8_t, WavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // For example, 1000 data bytes give a RIFF size of 1036.
  writeLe32(&h[4], dataBytes + WavRiffBytesBeyondData);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  writeLe32(&h[16], FormatChunkBytes);
  h[20] = PcmFormatTag;
  h[22] = WavChannels;
  writeLe32(&h[24], SampleRate);
  writeLe32(&h[28], WavBytesPerSecond);
  h[32] = WavFrameBytes;  // block align
  h[34] = WavBitsPerSample;
  std::memcpy(&h[36], "data", 4);
  writeLe32(&h[40], dataBytes);
  return h;
}

void pcm16WavBytes(const float* samples, size_t frames, int masterVolume, uint8_t* out) {
  // Two samples per frame, so `out` needs 4 × `frames` bytes.
  for (size_t k = 0; k < frames * WavChannels; ++k) {
    const uint16_t s = uint16_t(convertToPcm16(samples[k], masterVolume));
    out[2 * k] = uint8_t(s);
    out[2 * k + 1] = uint8_t(s >> 8);
  }
}

}  // namespace sp
