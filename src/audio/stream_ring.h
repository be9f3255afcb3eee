#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/sound_buffer.h"

namespace sp {

// The memory of the looping stream buffer and its play cursor. The writer
// (the stream thread) locks and unlocks ranges behind the play cursor; the
// reader (the device's callback) copies from the play cursor on and moves it.
// The play cursor is the only thing the reader changes.
class StreamRing {
 public:
  StreamRing() : samples_(StreamBytes / 2, 0) {}
  StreamRing(const StreamRing&) = delete;
  StreamRing& operator=(const StreamRing&) = delete;

  // Play cursor in bytes (0..StreamBytes-1).
  uint32_t playCursorBytes() const { return playCursor_.load(std::memory_order_acquire); }

  // The regions of `bytes` bytes from byte `offset`, wrapping at the end.
  // False (regions cleared) unless both are even, offset < StreamBytes and
  // bytes <= StreamBytes.
  bool lock(uint32_t offset, uint32_t bytes, LockedRegions& regions);

  // Publishes what was written into locked regions to the reader.
  void unlock() { published_.fetch_add(1, std::memory_order_release); }

  // Reader side: copies `bytes` bytes from the play cursor on into `out`,
  // wrapping at the end, and advances the play cursor by as much.
  void read(uint8_t* out, uint32_t bytes);

  // Bytes the reader has taken since the ring was made: what the device has
  // played from it, laps included.
  uint64_t bytesRead() const { return bytesRead_.load(std::memory_order_acquire); }

  // Sets the play cursor (a test's stand-in for a device).
  void setPlayCursorBytes(uint32_t bytes) { playCursor_.store(bytes % StreamBytes, std::memory_order_release); }

  // The buffer's samples (interleaved left, right), for inspection.
  const int16_t* samples() const { return samples_.data(); }

 private:
  std::vector<int16_t> samples_;
  std::atomic<uint32_t> playCursor_{0};
  std::atomic<uint32_t> published_{0};
  std::atomic<uint64_t> bytesRead_{0};
};

}  // namespace sp
