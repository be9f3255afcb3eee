#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/sample_rate.h"

namespace sp {

// The WAV file the program writes: 16-bit stereo PCM at the sample rate,
// after a 44-byte header. The command line's render and the web player's
// download both write it through this unit, so their bytes are the same.
inline constexpr int WavHeaderBytes = 44;
inline constexpr int WavChannels = 2;
inline constexpr int WavBitsPerSample = 16;
inline constexpr int WavFrameBytes = WavChannels * WavBitsPerSample / 8;
inline constexpr int WavBytesPerSecond = SampleRate * WavFrameBytes;  // 176400
// The RIFF size counts the file after its first 8 bytes: the rest of the
// header and the data. It is a 32-bit field, which bounds the data.
inline constexpr uint32_t WavRiffBytesBeyondData = WavHeaderBytes - 8;
inline constexpr long long WavMaxDataBytes = 0xFFFFFFFFLL - WavRiffBytesBeyondData;

// The RIFF/WAVE header of a 16-bit stereo 44100 Hz file with `dataBytes` of
// samples.
std::array<uint8_t, WavHeaderBytes> wavHeader(uint32_t dataBytes);

// The WAV data of `frames` stereo frames: the 2 x `frames` interleaved float
// samples converted to 16-bit at `masterVolume` (0..255, see convertToPcm16),
// little-endian, WavFrameBytes per frame into `out`.
void pcm16WavBytes(const float* samples, size_t frames, int masterVolume, uint8_t* out);

}  // namespace sp
