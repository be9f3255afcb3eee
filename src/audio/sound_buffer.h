#pragma once
#include <cstdint>

#include "dsp/sample_rate.h"

namespace sp {

// The stream format: 16-bit stereo at 44100 frames per second.
inline constexpr int StreamRate = SampleRate;
inline constexpr int BytesPerFrame = 4;
// The looping stream buffer: two seconds.
inline constexpr int StreamFrames = 2 * SampleRate;
inline constexpr uint32_t StreamBytes = uint32_t(StreamFrames) * BytesPerFrame;

// Writable access to a byte range of the stream buffer: one region, or two
// when the range wraps past the buffer end (the second then starts at the
// buffer start; null and 0 bytes when there is none).
struct LockedRegions {
  int16_t* first = nullptr;
  uint32_t firstBytes = 0;
  int16_t* second = nullptr;
  uint32_t secondBytes = 0;
};

// The looping output buffer as the stream thread and the playback clock see
// it. The device plays it in a loop from byte 0; the play cursor is the byte
// offset of the next frame the device takes.
class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;

  // Play cursor in bytes, 0..StreamBytes-1, a multiple of BytesPerFrame.
  // Safe to call from any thread.
  virtual uint32_t playCursorBytes() const = 0;
  // Lends out `bytes` bytes (even, at most StreamBytes) from byte `offset`
  // (even, below StreamBytes). False for a range outside those limits.
  virtual bool lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) = 0;
  // Hands the regions of a lock back; what was written is then played.
  virtual void unlock(const LockedRegions& regions) = 0;
  // Starts looping playback. False when the device refuses.
  virtual bool play() = 0;
  // Stops playback; the play cursor stays where it is.
  virtual void stop() = 0;
};

}  // namespace sp
