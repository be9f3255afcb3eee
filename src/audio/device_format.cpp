/*
 * Converts the 16-bit stereo stream into a device's own frame format and checks that a device can
 * take it. streamFitsDevice must hold before convertStreamFrames is used, because conversion
 * copies samples one for one and only widens them. Left and right go into the first two channels
 * and any further channels are filled with zeros.
 */
#include "audio/device_format.h"

#include <cstring>

#include "audio/sound_buffer.h"

namespace sp {

namespace {

constexpr int StreamChannels = 2;
// 16-bit full scale: x / 32768 maps the 16-bit range onto [-1, 1).
constexpr float Int16FullScale = 32768.0f;
// Left shifts of a 16-bit value into the top of a 24-bit and a 32-bit sample.
constexpr int32_t Int24Scale = 256;
constexpr int32_t Int32Scale = 65536;

// Writes the low `bytes` bytes of `value` little-endian.
void putLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  // Example: x = -128 as Int24 is -32768, which is 0xFFFF8000 as uint32_t and is written 00 80 FF;
  // the sign bits above the third byte are dropped.
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

void putSample(uint8_t* out, int16_t x, DeviceSampleType type) {
  switch (type) {
    // The value passes through uint16_t so a negative sample keeps only its own 16
    // two's-complement bits.
    case DeviceSampleType::Int16: putLittleEndian(out, uint32_t(uint16_t(x)), 2); break;
    case DeviceSampleType::Int24: putLittleEndian(out, uint32_t(int32_t(x) * Int24Scale), 3); break;
    case DeviceSampleType::Int32: putLittleEndian(out, uint32_t(int32_t(x) * Int32Scale), 4); break;
    case DeviceSampleType::Float32: {
      // Every 16-bit value divided by 32768 is exact in a float, so -32768 gives -1.0 and 32767
      // gives just under 1.
      const float f = float(x) / Int16FullScale;
      uint32_t bits = 0;
      // memcpy copies the float's bit pattern into an integer without breaking aliasing rules.
      std::memcpy(&bits, &f, sizeof bits);
      putLittleEndian(out, bits, 4);
      break;
    }
  }
}

}  // namespace

int deviceSampleBytes(DeviceSampleType type) {
  switch (type) {
    case DeviceSampleType::Int16: return 2;
    case DeviceSampleType::Int24: return 3;
    case DeviceSampleType::Int32: return 4;
    case DeviceSampleType::Float32: return 4;
  }
  // Reached only for a value outside the enum's four.
  return 0;
}

std::string describeDeviceFormat(const DeviceFormat& format) {
  const std::string type = format.type == DeviceSampleType::Float32
                               ? "32-bit float"
                               : std::to_string(8 * deviceSampleBytes(format.type)) + "-bit integer";
  return std::to_string(format.rate) + " Hz, " + type + ", " + std::to_string(format.channels) +
         (format.channels == 1 ? " channel" : " channels");
}

bool streamFitsDevice(const DeviceFormat& format, std::string& why) {
  if (format.rate != StreamRate) {
    why = "it runs at " + std::to_string(format.rate) + " Hz, not " + std::to_string(StreamRate) + " Hz";
    return false;
  }
  // Devices with more channels are accepted; their extra channels get silence.
  if (format.channels < StreamChannels) {
    why = "it has " + std::to_string(format.channels) + " channel" + (format.channels == 1 ? "" : "s") + ", not two";
    return false;
  }
  return true;
}

void convertStreamFrames(const int16_t* in, uint32_t frames, const DeviceFormat& format, uint8_t* out) {
  const int sampleBytes = deviceSampleBytes(format.type);
  // This relies on at least two channels, as streamFitsDevice checks. For example, 6 channels of
  // Float32 give 16 zero bytes per frame.
  const size_t silentBytes = size_t(format.channels - StreamChannels) * size_t(sampleBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    putSample(out, in[StreamChannels * i], format.type);
    putSample(out + sampleBytes, in[StreamChannels * i + 1], format.type);
    out += StreamChannels * sampleBytes;
    // Zero bytes are silence in every sample type.
    std::memset(out, 0, silentBytes);
    out += silentBytes;
  }
}

uint32_t framesToFill(uint32_t bufferFrames, uint32_t queuedFrames) {
  // A plain unsigned subtraction would wrap, so a device reporting more queued than its buffer
  // holds gets 0.
  return queuedFrames < bufferFrames ? bufferFrames - queuedFrames : 0;
}

}  // namespace sp
