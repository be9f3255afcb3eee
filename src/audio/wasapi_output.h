#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_devices.h"
#include "audio/sound_buffer.h"
#include "audio/stream_ring.h"

namespace sp {

// The stream buffer on a Windows audio output device through WASAPI in
// shared mode: a feeding thread of its own copies from our looping buffer at
// the play cursor into the device's buffer whenever the device asks for more,
// and moves the cursor on. The device takes the stream as it is (44100 Hz
// 16-bit stereo) when it accepts that, else the system converts it; only a
// device that refuses both gets it in its own sample type (convertStreamFrames)
// at the same rate. No Windows header is needed to use it.
class WasapiOutput final : public SoundBuffer {
 public:
  WasapiOutput();
  WasapiOutput(const WasapiOutput&) = delete;
  WasapiOutput& operator=(const WasapiOutput&) = delete;
  ~WasapiOutput() override;

  // Opens the output device named `deviceName` (its name as listOutputDevices
  // gives it; empty: the default device), stopped, and clears the looping
  // buffer. On failure returns false with `reason` set (no device, a device
  // that refuses the stream's format, ...) and leaves nothing open.
  bool open(const std::string& deviceName, std::string& reason);
  // Stops the device, ends the feeding thread and closes the device.
  void release();

  uint32_t playCursorBytes() const override { return ring_.playCursorBytes(); }
  bool lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) override { return ring_.lock(offset, bytes, regions); }
  void unlock(const LockedRegions&) override { ring_.unlock(); }
  bool play() override;
  void stop() override;

  // Frames the device has taken from the looping buffer so far, the two
  // seconds of lead-in silence included.
  uint64_t framesDelivered() const { return ring_.bytesRead() / BytesPerFrame; }

  // "WASAPI" while open (empty otherwise).
  std::string driverName() const;
  // How the device takes the stream, e.g. "44100 Hz, 16-bit integer, 2
  // channels" (empty when not open).
  std::string deviceFormat() const;

 private:
  struct Device;  // the system's objects, the feeding thread
  StreamRing ring_;
  std::unique_ptr<Device> device_;
};

}  // namespace sp
