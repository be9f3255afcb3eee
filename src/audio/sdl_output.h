#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_devices.h"
#include "audio/sound_buffer.h"
#include "audio/stream_ring.h"

namespace sp {

// The stream buffer on an SDL audio output device: the device's callback
// copies from our looping buffer at the play cursor and moves the cursor on.
// SDL_AUDIODRIVER picks the driver as usual.
class SdlOutput final : public SoundBuffer {
 public:
  SdlOutput() = default;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;
  ~SdlOutput() override { release(); }

  // Opens the output device `deviceName` (empty: the default device) at the
  // stream format, paused, and clears the looping buffer. On failure returns
  // false with `reason` set and leaves nothing open.
  bool open(const std::string& deviceName, std::string& reason);
  // Closes the device (stopping it first) and leaves the audio subsystem.
  void release();

  uint32_t playCursorBytes() const override { return ring_.playCursorBytes(); }
  bool lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) override { return ring_.lock(offset, bytes, regions); }
  void unlock(const LockedRegions&) override { ring_.unlock(); }
  bool play() override;
  void stop() override;

  // Frames the device has taken from the looping buffer so far, the two
  // seconds of lead-in silence included.
  uint64_t framesDelivered() const { return ring_.bytesRead() / BytesPerFrame; }

  // The driver in use, e.g. "pulseaudio" (empty when not open).
  std::string driverName() const;

 private:
  StreamRing ring_;
  uint32_t device_ = 0;
  bool subsystem_ = false;
};

}  // namespace sp
