#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "format/song_file.h"  // songFileFromImage

namespace sp {

// A wave entry for a sampler record.
struct BuilderWave {
  int waveIndex = 0;
  uint32_t decodedLength = 0;
  std::array<uint8_t, 20> format{};  // the format block
  std::vector<uint8_t> payload;
};

// A machine record. Rows are given row-major, each of the type's row length.
struct BuilderMachine {
  int type = 0;
  int startTick = 0;
  int endTick = 65535;
  int trackCount = 0;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<BuilderWave> waves;  // Sampler only, in record order
};

// Writes song images in code: header, type table, processing order,
// connections, the master record and the machine records (rows column-major).
// Machine 0 is always the master.
class ImageBuilder {
 public:
  explicit ImageBuilder(int beatsPerMinute = 137, int ticksPerBeat = 8, int totalTicks = 0)
      : beatsPerMinute_(beatsPerMinute), ticksPerBeat_(ticksPerBeat), totalTicks_(totalTicks) {}

  ImageBuilder& totalTicks(int ticks) {
    totalTicks_ = ticks;
    return *this;
  }
  // Master rows: volume, ticks per beat, beats per minute (KeepByte keeps a value).
  ImageBuilder& masterRows(std::vector<std::array<uint8_t, 3>> rows) {
    masterRows_ = std::move(rows);
    return *this;
  }
  // Adds a machine and returns its index (1, 2, ...). Throws
  // std::invalid_argument for a row of the wrong length.
  int add(BuilderMachine machine);
  ImageBuilder& connect(int source, int destination, int amount = 255);
  // Processing order; by default the machines in index order, then 0.
  ImageBuilder& order(std::vector<uint8_t> order) {
    order_ = std::move(order);
    return *this;
  }

  // The raw image (without its stored length).
  std::vector<uint8_t> build() const;

 private:
  int beatsPerMinute_, ticksPerBeat_, totalTicks_;
  std::vector<std::array<uint8_t, 3>> masterRows_;
  std::vector<BuilderMachine> machines_;
  std::vector<std::array<uint8_t, 3>> connections_;
  std::vector<uint8_t> order_;
};

// The 20-byte format block of a mono GSM 6.10 wave at `rate` samples/second.
std::array<uint8_t, 20> gsmWaveFormat(uint32_t rate);

}  // namespace sp
