#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "machines/machine.h"
#include "machines/machine_types.h"

namespace sp {

inline constexpr int WaveEntryHeadBytes = 29;
inline constexpr int WaveFormatBytes = 20;

// A malformed image: the byte offset where the walk found the broken rule.
class SongImageError : public std::runtime_error {
 public:
  SongImageError(size_t offset, const std::string& what);
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
};

struct Connection {
  int source;
  int destination;
  int amount;
};

// The 20-byte format block of a wave entry, decoded.
WaveFormat parseWaveFormat(std::span<const uint8_t> twentyBytes);

// The sampler's wave entries, in record order, and the offset of its rows.
// `data` is the record's data (after the head); it must be well formed (the
// records of parseSongImage hold their entries already).
std::vector<WaveEntry> parseWaveEntries(std::span<const uint8_t> data, size_t* rowsOffset = nullptr);

// The walked song image: views into the image (which must outlive it) and the
// records of every machine. Machine 0 is the master.
struct SongLayout {
  std::span<const uint8_t> image;
  int beatsPerMinute = 0;
  int ticksPerBeat = 0;
  int totalTicks = 0;
  std::span<const uint8_t> machineTypes;
  std::span<const uint8_t> processingOrder;
  std::vector<Connection> connections;
  int masterRowCount = 0;
  std::span<const uint8_t> volumeColumn;
  std::span<const uint8_t> ticksPerBeatColumn;
  std::span<const uint8_t> bpmColumn;
  std::vector<MachineRecord> records;  // one per machine; the master's is empty
  size_t headerBytes = 0;              // offset of the first machine record

  int machineCount() const { return int(machineTypes.size()); }
};

// Walks and checks a raw image (without its stored length). Throws
// SongImageError naming the offset and the rule for a malformed image.
SongLayout parseSongImage(std::span<const uint8_t> image);
// The layout keeps views into the image: a temporary would leave them dangling.
SongLayout parseSongImage(std::vector<uint8_t>&& image) = delete;

// The raw image of a song file (the image, optional chunks, then the image's
// length as a 32-bit little-endian integer; song_file.h), its stored length
// and chunks checked. Throws SongImageError.
std::span<const uint8_t> imageFromSongFile(std::span<const uint8_t> file);

}  // namespace sp
