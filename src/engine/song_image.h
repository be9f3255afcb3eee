#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/machine.h"

namespace sp {

// Machine type codes of the song image.
enum MachineType : int {
  TypeMaster = 0,
  TypeDrumSynth = 1,
  TypeClipper = 2,
  TypeStereoFilter = 4,
  TypeStereoDelay = 5,
  TypeRatioShaper = 6,
  TypeChorus = 8,
  TypeFilterChain = 9,
  TypeFoldback = 15,
  TypeReverb = 16,
  TypeSampler = 18,
  TypePolySynth = 20,
};

inline constexpr int MaxTracks = 10;       // Sampler and PolySynth
inline constexpr int MaxWaves = 10;        // Sampler wave slots
inline constexpr int WaveEntryHeadBytes = 29;
inline constexpr int WaveFormatBytes = 20;

// (global bytes, bytes per track) per type code 0..20.
struct ParamLayout {
  uint8_t globalBytes;
  uint8_t trackBytes;
};
extern const std::array<ParamLayout, 21> ParamLayoutTable;

// True for the type codes that have a machine (master included).
bool hasMachine(int type);
// True for the generator set of the mixer's run rule: 1, 3, 7, 17, 18, 20.
bool isGenerator(int type);
// "Master", "DrumSynth", ...; "type N" for codes without a machine.
std::string machineTypeName(int type);
// Bytes per parameter row of a type with a machine (0 for the master).
int rowBytesFor(int type, int trackCount);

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

// One wave entry of a sampler record.
struct WaveEntry {
  int waveIndex = 0;
  uint32_t compressedLength = 0;
  uint32_t decodedLength = 0;
  std::span<const uint8_t> sourceFormat;  // 20 bytes
  std::span<const uint8_t> payload;       // compressedLength bytes
};

// The format block of a wave entry, decoded.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  uint16_t samplesPerBlock = 0;
};
WaveFormat parseWaveFormat(std::span<const uint8_t> twentyBytes);

// The sampler's wave entries, in record order, and the offset of its rows.
// `data` is the record's data (after the head); it must be well formed.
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

// Splits a song image file (raw image followed by its length as a 32-bit
// little-endian integer) and checks the stored length. Throws SongImageError.
std::span<const uint8_t> imageFromSongFile(std::span<const uint8_t> file);

}  // namespace sp
