/*
 * Implements the snapshot's storage and its encoded form. prepare is the one way a state gets in:
 * it grows the buffer through reserve only when the buffer is short, then stamps the identity and
 * tick. Both copy assignment and decode fill the span it returns. encode writes the 48-byte head
 * and then the state. decode checks the magic, version, sizes and the state's hash before it
 * touches its target. hashBytes serves both song identity and that state check.
 */
#include "format/engine_snapshot.h"

#include <algorithm>
#include <cstring>

#include "format/byte_order.h"

namespace sp {

namespace {

// The encoded head: "SPSN", the format's version, then the fields.
constexpr uint32_t SnapshotMagic = 0x4E535053u;  // "SPSN" read little-endian
constexpr uint32_t SnapshotVersion = 1;

// These are byte offsets in the head, and the last field ends at 48, which is EncodedHeadBytes.
// The fields at 8, 16, 32 and 40 are 64-bit; those at 0, 4, 24 and 28 are 32-bit.
enum HeadOffset : size_t {
  MagicAt = 0,
  VersionAt = 4,
  ImageBytesAt = 8,
  ImageHashAt = 16,
  MachineCountAt = 24,
  TickAt = 28,
  StateBytesAt = 32,
  StateHashAt = 40,
};

}  // namespace

uint64_t hashBytes(std::span<const uint8_t> bytes) {
  // FNV-1a's basis and prime over 8-byte words (then the tail bytes), and
  // a final mix that spreads every bit over the whole hash. Each step is a
  // bijection of the hash for a given word, so two inputs of one length
  // that differ in one word always hash apart.
  constexpr uint64_t Prime = 0x100000001B3ull;
  uint64_t h = 0xCBF29CE484222325ull;
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  // An 11-byte input takes one word step for bytes 0..7 and three byte steps for bytes 8..10.
  for (; i + 8 <= n; i += 8) h = (h ^ readLe64(p + i)) * Prime;
  for (; i < n; ++i) h = (h ^ p[i]) * Prime;
  // Mixing in the length makes it part of every hash, the empty input's included.
  h ^= uint64_t(n);
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
  h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

SongIdentity songIdentity(const SongLayout& song) {
  return {uint64_t(song.image.size()), hashBytes(song.image), song.machineCount()};
}

// The new object starts with no buffer and capacity 0, so the assignment it delegates to allocates
// exactly the other's state size.
EngineSnapshot::EngineSnapshot(const EngineSnapshot& other) { *this = other; }

EngineSnapshot& EngineSnapshot::operator=(const EngineSnapshot& other) {
  if (this == &other) return *this;
  // Only the used bytes are copied, reusing this buffer when its capacity suffices. Copying an
  // empty snapshot keeps this object's memory and only marks it empty.
  if (other.taken_) {
    const std::span<uint8_t> state = prepare(other.song_, other.tick_, other.size_);
    if (!state.empty()) std::memcpy(state.data(), other.data_.get(), other.size_);
  } else {
    taken_ = false;
  }
  return *this;
}

void EngineSnapshot::reserve(size_t stateBytes) {
  // The buffer never shrinks: a smaller request keeps the larger one, which is what lets pooled
  // snapshots be refilled without allocating.
  if (stateBytes <= capacity_) return;
  // Uninitialised: the pages are taken from the system as the state is written.
  std::unique_ptr<uint8_t[]> data(new uint8_t[stateBytes]);
  // A state already taken survives the growth. prepare calls this before changing size_, so the
  // old size is what gets copied.
  if (taken_ && size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = stateBytes;
}

std::span<uint8_t> EngineSnapshot::prepare(const SongIdentity& song, int tick, size_t stateBytes) {
  reserve(stateBytes);
  size_ = stateBytes;
  song_ = song;
  tick_ = tick;
  taken_ = true;
  return {data_.get(), size_};
}

std::vector<uint8_t> EngineSnapshot::encode() const {
  std::vector<uint8_t> out(EncodedHeadBytes + size_);
  uint8_t* h = out.data();
  writeLe32(h + MagicAt, SnapshotMagic);
  writeLe32(h + VersionAt, SnapshotVersion);
  writeLe64(h + ImageBytesAt, song_.imageBytes);
  writeLe64(h + ImageHashAt, song_.imageHash);
  writeLe32(h + MachineCountAt, uint32_t(song_.machineCount));
  writeLe32(h + TickAt, uint32_t(tick_));
  writeLe64(h + StateBytesAt, uint64_t(size_));
  writeLe64(h + StateHashAt, hashBytes(state()));
  // With a zero size the buffer may never have been allocated, so the copy is skipped.
  if (size_ > 0) std::memcpy(h + EncodedHeadBytes, data_.get(), size_);
  return out;
}

bool EngineSnapshot::decode(std::span<const uint8_t> bytes, EngineSnapshot& into, std::string& error) {
  const uint8_t* h = bytes.data();
  // The length is checked before any head field is read, so a short input is never read past its
  // end.
  if (bytes.size() < EncodedHeadBytes || readLe32(h + MagicAt) != SnapshotMagic) {
    error = "not an engine snapshot";
    return false;
  }
  if (readLe32(h + VersionAt) != SnapshotVersion) {
    error = "an engine snapshot of format " + std::to_string(readLe32(h + VersionAt)) + ", not " +
            std::to_string(SnapshotVersion);
    return false;
  }
  const uint64_t stateBytes = readLe64(h + StateBytesAt);
  const uint32_t machines = readLe32(h + MachineCountAt);
  const uint32_t tick = readLe32(h + TickAt);
  // The size is at least 48 here, so the subtraction cannot wrap. The machine count and tick must
  // fit an int because they are cast to one below.
  if (stateBytes != bytes.size() - EncodedHeadBytes || machines > uint32_t(INT32_MAX) || tick > uint32_t(INT32_MAX)) {
    error = "a damaged engine snapshot: its head does not fit its " + std::to_string(bytes.size()) + " bytes";
    return false;
  }
  const std::span<const uint8_t> state = bytes.subspan(EncodedHeadBytes);
  // The hash is recomputed over the state alone, as encode computed it.
  if (hashBytes(state) != readLe64(h + StateHashAt)) {
    error = "a damaged engine snapshot: its state does not match its hash";
    return false;
  }
  const SongIdentity song{readLe64(h + ImageBytesAt), readLe64(h + ImageHashAt), int(machines)};
  // This is the first write to `into`: every failure above returns before it, which is why a
  // failed decode leaves it as it was.
  const std::span<uint8_t> to = into.prepare(song, int(tick), state.size());
  if (!state.empty()) std::memcpy(to.data(), state.data(), state.size());
  return true;
}

}  // namespace sp
