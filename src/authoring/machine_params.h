#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machines/machine_types.h"

namespace sp {

// How the cells of a parameter are written in a song source.
enum class CellKind {
  Number,  // a byte value, decimal or 0x hex
  Note,    // a note name (C-4, C#4), "off", or a raw byte
  Wave,    // a sampler wave slot; the range is the sampler's wave count
};

// One named byte of a machine's parameter row.
struct ParamInfo {
  const char* name;
  int byte;       // index among the global bytes, or within one track's bytes
  bool perTrack;  // one copy per track
  int min, max;   // the values a source may write (unless the machine lists the name as unchecked)
  uint8_t empty;  // the byte of a row that leaves this parameter alone
  CellKind kind;
};

// The named parameters of one machine type (the master is type 0). Name,
// layout, track limit and generator flag come from the machine-type table.
struct MachineParams {
  int type;
  std::span<const ParamInfo> list;
  int defaultTracks;  // track count when a source gives none

  const MachineTypeInfo& info() const { return MachineTypeTable[size_t(type)]; }
  const char* typeName() const { return info().name; }
  // 10 for the Sampler and the PolySynth, 255 for the others.
  int maxTracks() const { return info().maxTracks; }
  bool generator() const { return info().generator; }
  // Tracks a source can address: a type whose track part is counted once
  // (the DrumSynth's trigger bytes) has one set whatever its track count,
  // types without track bytes have none.
  int addressableTracks(int trackCount) const;
  int globalBytes() const;
  int trackBytes() const;
  // Bytes per row for a track count (3 for the master's volume, ticks per beat
  // and beats per minute columns).
  int rowBytes(int trackCount) const;
  // Index within a row of parameter `p` of track `track` (0 for global bytes).
  int byteIndex(const ParamInfo& p, int track) const;
  const ParamInfo* find(std::string_view name) const;
  // The parameter at row byte `index` and its track.
  const ParamInfo& paramAt(int index, int* track) const;
};

// The parameters of a type code (0 for the master); null for codes without a machine.
const MachineParams* machineParams(int type);
// The parameters of a type by its name ("PolySynth", ...); null when unknown. The
// master cannot be named.
const MachineParams* machineParamsByName(std::string_view typeName);
// "DrumSynth, Clipper, ..." for messages.
std::string machineTypeList();

}  // namespace sp
