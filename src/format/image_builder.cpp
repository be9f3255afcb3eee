/*
 * Serialises the builder's fields into a song image in one pass. The image holds a header with
 * tempo and total ticks, a type table, the processing order, the connection triples and the master
 * rows, then one record per machine type that occupies bytes. add validates row lengths before
 * storing, so build lays the rows out column-major without checking again. gsmWaveFormat
 * separately produces the 20-byte format block that a sampler's wave entry carries.
 */
#include "format/image_builder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "format/byte_order.h"
#include "format/song_image.h"
#include "machines/generators/gsm_framing.h"
#include "machines/param_rows.h"

namespace sp {

// Every row is checked before anything is stored, so a throwing call leaves the builder unchanged.
int ImageBuilder::add(BuilderMachine machine) {
  const size_t rowBytes = size_t(rowBytesFor(machine.type, machine.trackCount));
  for (const auto& row : machine.rows)
    if (row.size() != rowBytes)
      throw std::invalid_argument(machineTypeName(machine.type) + " rows need " + std::to_string(rowBytes) + " bytes, got " +
                                  std::to_string(row.size()));
  machines_.push_back(std::move(machine));
  // The size after the push is the index, so the first machine gets 1 and 0 stays the master's.
  return int(machines_.size());
}

ImageBuilder& ImageBuilder::connect(int source, int destination, int amount) {
  connections_.push_back({uint8_t(source), uint8_t(destination), uint8_t(amount)});
  return *this;
}

std::vector<uint8_t> ImageBuilder::build() const {
  std::vector<uint8_t> out = {'R', 'U', 'Z', 0, uint8_t(beatsPerMinute_), uint8_t(ticksPerBeat_)};
  appendLe32(out, uint32_t(totalTicks_));
  // n counts the master too. The 0 pushed next fills machine 0's slot, so the type table has n
  // entries.
  const size_t n = machines_.size() + 1;
  out.push_back(uint8_t(n));
  out.push_back(0);
  for (const auto& m : machines_) out.push_back(uint8_t(m.type));
  if (order_.empty()) {
    // With two machines the default order is 1, 2, 0, the master coming last.
    for (size_t i = 1; i < n; ++i) out.push_back(uint8_t(i));
    out.push_back(0);
  } else {
    out.insert(out.end(), order_.begin(), order_.end());
  }
  out.push_back(uint8_t(connections_.size()));
  for (const auto& c : connections_) out.insert(out.end(), c.begin(), c.end());

  appendLe16(out, uint32_t(masterRows_.size()));
  // The rows are written column-major: every volume first, then every ticks-per-beat value, then
  // every beats-per-minute value.
  for (int column = 0; column < 3; ++column)
    for (const auto& row : masterRows_) out.push_back(row[size_t(column)]);

  for (const auto& m : machines_) {
    if (!hasMachine(m.type)) continue;  // such a machine occupies no bytes
    appendLe16(out, uint32_t(m.startTick));
    appendLe16(out, uint32_t(m.endTick));
    appendLe16(out, uint32_t(m.rows.size()));
    out.push_back(uint8_t(m.trackCount));
    if (m.type == TypeSampler) {
      out.push_back(uint8_t(m.waves.size()));
      for (const auto& w : m.waves) {
        out.push_back(uint8_t(w.waveIndex));
        appendLe32(out, uint32_t(w.payload.size()));
        appendLe32(out, w.decodedLength);
        out.insert(out.end(), w.format.begin(), w.format.end());
        out.insert(out.end(), w.payload.begin(), w.payload.end());
      }
    }
    // add already checked each row's length, so every row matches the length given here.
    const std::vector<uint8_t> columns = columnMajor(m.rows, size_t(rowBytesFor(m.type, m.trackCount)));
    out.insert(out.end(), columns.begin(), columns.end());
  }
  return out;
}

std::array<uint8_t, 20> gsmWaveFormat(uint32_t rate) {
  std::vector<uint8_t> f;
  appendLe16(f, GsmFormatTag);
  appendLe16(f, 1);  // mono
  appendLe32(f, rate);
  // The product is taken before the division in 32 bits, so the average is truncated toward zero.
  appendLe32(f, rate * GsmBlockBytes / GsmBlockSamples);  // average bytes per second
  appendLe16(f, GsmBlockBytes);                           // block align
  appendLe16(f, 0);                                       // bits per sample
  appendLe16(f, 2);                                       // extra size: the samples per block field
  appendLe16(f, GsmBlockSamples);
  std::array<uint8_t, 20> out{};
  // The fields pushed above add up to exactly 20 bytes, filling the array.
  std::copy(f.begin(), f.end(), out.begin());
  return out;
}

}  // namespace sp
