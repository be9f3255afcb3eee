#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "format/song_image.h"

namespace sp {

// A 64-bit hash of `bytes` (not cryptographic): tells a song image, or a
// snapshot's state, from another one. The same on every run of one program.
uint64_t hashBytes(std::span<const uint8_t> bytes);

// What tells one song from another for a snapshot: the image's size and
// hash, and its machine count.
struct SongIdentity {
  uint64_t imageBytes = 0;
  uint64_t imageHash = 0;
  int machineCount = 0;

  bool operator==(const SongIdentity&) const = default;
};

SongIdentity songIdentity(const SongLayout& song);

// An engine's whole playback state at one moment (Engine::takeSnapshot), to
// restore into an engine built from the same image (Engine::restore). A
// value: it owns its bytes; copies are deep. Taking a snapshot into one that
// already holds the engine's state size allocates nothing, so snapshots can
// be kept in a pool and reused.
class EngineSnapshot {
 public:
  EngineSnapshot() = default;
  EngineSnapshot(const EngineSnapshot& other);
  EngineSnapshot& operator=(const EngineSnapshot& other);
  EngineSnapshot(EngineSnapshot&&) noexcept = default;
  EngineSnapshot& operator=(EngineSnapshot&&) noexcept = default;

  // True until a state is taken into it (or decoded).
  bool empty() const { return !taken_; }
  // The song it belongs to.
  const SongIdentity& song() const { return song_; }
  // The engine's position when it was taken: ticks begun (Engine::position).
  int tick() const { return tick_; }
  // The state's bytes.
  std::span<const uint8_t> state() const { return {data_.get(), size_}; }
  // Memory it holds, bytes (its capacity).
  size_t bytes() const { return capacity_; }

  // Makes room for a state of `stateBytes` bytes (allocating only when the
  // capacity is short) and returns it, to be filled for `song` at `tick`.
  std::span<uint8_t> prepare(const SongIdentity& song, int tick, size_t stateBytes);
  // Makes room for a state of `stateBytes` bytes ahead of time (so that a
  // later prepare of at most that many allocates nothing).
  void reserve(size_t stateBytes);
  // Gives up the state, keeping the memory for the next prepare.
  void clear() { taken_ = false; }
  // Marks the state as belonging to `song`, another version of the same
  // song whose playback state at this snapshot's tick is the same (the
  // caller knows it: no row before that tick differs, see firstChangedTick).
  void relabel(const SongIdentity& song) { song_ = song; }

  // The snapshot as one block of bytes, to keep in a file or hand to another
  // thread or process of this program: a 48-byte head (identity, tick,
  // state size and the state's hash, little-endian) and the state.
  std::vector<uint8_t> encode() const;
  // Reads what encode wrote into `into`. False, with `error` set and `into`
  // left as it was, for bytes that are not a snapshot (too short, another
  // head, a size that does not add up) or whose state does not match its
  // hash (damaged).
  static bool decode(std::span<const uint8_t> bytes, EngineSnapshot& into, std::string& error);
  // Bytes of the head encode writes before the state.
  static constexpr size_t EncodedHeadBytes = 48;

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  SongIdentity song_;
  int tick_ = 0;
  bool taken_ = false;
};

}  // namespace sp
