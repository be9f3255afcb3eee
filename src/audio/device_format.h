#pragma once
#include <cstdint>
#include <string>

namespace sp {

// How a device's frames hold their samples: 16-bit, 24-bit (three bytes),
// 32-bit integers, or 32-bit floats, little-endian.
enum class DeviceSampleType { Int16, Int24, Int32, Float32 };

// A device's own frame format, as it reports it.
struct DeviceFormat {
  int rate = 0;      // frames per second
  int channels = 0;  // samples per frame
  DeviceSampleType type = DeviceSampleType::Int16;
};

// Bytes of one sample of `type`: 2, 3, 4 or 4.
int deviceSampleBytes(DeviceSampleType type);

// "48000 Hz, 32-bit float, 2 channels".
std::string describeDeviceFormat(const DeviceFormat& format);

// Whether the stream (44100 frames per second, 16-bit stereo) can be written
// in `format` sample for sample, only the sample type changing: the same
// rate and at least two channels. When not, `why` says what is missing.
bool streamFitsDevice(const DeviceFormat& format, std::string& why);

// Writes `frames` stream frames (interleaved left, right) in `format` into
// `out` (frames x channels x deviceSampleBytes bytes): left and right in the
// first two channels, silence in any others. Every 16-bit value x keeps its
// value exactly: x / 32768 as a float, x x 256 in 24 bits, x x 65536 in 32.
void convertStreamFrames(const int16_t* in, uint32_t frames, const DeviceFormat& format, uint8_t* out);

// Frames to hand a device whose buffer holds `bufferFrames` frames of which
// `queuedFrames` are still waiting to be played: the free part, 0 when the
// device reports more queued than its buffer holds.
uint32_t framesToFill(uint32_t bufferFrames, uint32_t queuedFrames);

}  // namespace sp
