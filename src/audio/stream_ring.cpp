/*
 * Carries out the two sides of the ring on one sample vector. lock only hands out pointers into
 * the vector. unlock's release increment, paired with read's acquire load, makes the writer's
 * samples visible to the copy. read alone moves the play cursor and counts bytesRead.
 */
#include "audio/stream_ring.h"

#include <algorithm>
#include <cstring>

namespace sp {

bool StreamRing::lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) {
  regions = LockedRegions{};
  if (offset >= StreamBytes || bytes > StreamBytes || offset % 2 != 0 || bytes % 2 != 0) return false;
  const uint32_t toEnd = StreamBytes - offset;
  // offset is in bytes, the vector holds int16 samples, so it indexes at offset / 2.
  regions.first = samples_.data() + offset / 2;
  regions.firstBytes = std::min(bytes, toEnd);
  // With offset StreamBytes-4 and bytes 8, toEnd is 4: four bytes at the end, then four from the
  // start.
  if (bytes > toEnd) {
    regions.second = samples_.data();
    regions.secondBytes = bytes - toEnd;
  }
  return true;
}

void StreamRing::read(uint8_t* out, uint32_t bytes) {
  // Everything unlocked before this point is visible to the copy below.
  (void)published_.load(std::memory_order_acquire);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(samples_.data());
  uint32_t cursor = playCursor_.load(std::memory_order_relaxed);
  const uint32_t total = bytes;
  while (bytes > 0) {
    const uint32_t n = std::min(bytes, StreamBytes - cursor);
    std::memcpy(out, base + cursor, n);
    out += n;
    bytes -= n;
    cursor = (cursor + n) % StreamBytes;
  }
  playCursor_.store(cursor, std::memory_order_release);
  bytesRead_.fetch_add(total, std::memory_order_release);
}

}  // namespace sp
