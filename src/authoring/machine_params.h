#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sp {

// How the cells of a parameter are written in a song source.
enum class CellKind {
  Number,  // a byte value, decimal or 0x hex
  Note,    // a note name (C-4, C#4), "off", or a raw byte
  Wave,    // a sampler wave slot; the range is the sampler's wave count
};

// One named byte of a machine's parameter row.
struct ParamSpec {
  const char* name;
  int byte;       // index among the global bytes, or within one track's bytes
  bool perTrack;  // one copy per track
  int min, max;   // the values a source may write (unless the machine lists the name as unchecked)
  uint8_t empty;  // the byte of a row that leaves this parameter alone
  CellKind kind;
};

// The parameter layout of one machine type (the master is type 0).
struct MachineSpec {
  int type;
  const char* typeName;
  std::span<const ParamSpec> params;
  int defaultTracks;  // track count when a source gives none
  int maxTracks;      // 10 for the Sampler and the PolySynth, 255 for the others
  bool generator;

  // Tracks a source can address: the DrumSynth has one set of trigger bytes
  // whatever its track count, types without track bytes have none.
  int addressableTracks(int trackCount) const;
  int globalBytes() const;
  int trackBytes() const;
  // Bytes per row for a track count (3 for the master's volume, ticks per beat
  // and beats per minute columns).
  int rowBytes(int trackCount) const;
  // Index within a row of parameter `p` of track `track` (0 for global bytes).
  int byteIndex(const ParamSpec& p, int track) const;
  const ParamSpec* find(std::string_view name) const;
  // The parameter at row byte `index` and its track.
  const ParamSpec& paramAt(int index, int* track) const;
};

// The parameter layout of a type code (0 for the master); null for codes without a machine.
const MachineSpec* machineSpec(int type);
// The parameter layout of a type by its name ("PolySynth", ...); null when unknown. The
// master cannot be named.
const MachineSpec* machineSpecByName(std::string_view typeName);
// "DrumSynth, Clipper, ..." for messages.
std::string machineTypeList();

}  // namespace sp
