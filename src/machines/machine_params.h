#pragma once
#include <span>
#include <string>
#include <string_view>

#include "machines/machine_types.h"
#include "machines/param_info.h"

namespace sp {

// The named parameters of one machine type (the master is type 0), read
// from its parameter table: where each lies in a row of any track count.
struct MachineParams {
  int type;
  std::span<const ParamInfo> list;

  const MachineTypeInfo& info() const { return MachineTypeTable[size_t(type)]; }
  const char* typeName() const { return info().name; }
  // 10 for the Sampler and the PolySynth, 255 for the others.
  int maxTracks() const { return info().maxTracks; }
  bool generator() const { return info().generator; }
  // Track count when a source gives none: 1 for a type with a track part.
  int defaultTracks() const { return trackBytes() > 0 ? 1 : 0; }
  // Tracks a source can address: a type whose track part is counted once
  // (the DrumSynth's trigger bytes) has one set whatever its track count,
  // types without track bytes have none.
  int addressableTracks(int trackCount) const;
  int globalBytes() const { return globalBytesOf(list); }
  int trackBytes() const { return trackBytesOf(list); }
  // Bytes per row for a track count (3 for the master's volume, ticks per
  // beat and beats per minute columns).
  int rowBytes(int trackCount) const;
  // Index within a row of parameter `p` of track `track` (0 for global bytes).
  int byteIndex(const ParamInfo& p, int track) const;
  const ParamInfo* find(std::string_view name) const;
  // The parameter at row byte `index` (0..rowBytes-1) and its track.
  const ParamInfo& paramAt(int index, int* track) const;
};

// The parameters of a type code (0 for the master); null for codes without a machine.
const MachineParams* machineParams(int type);
// The parameters of a type by its name ("PolySynth", ...); null when unknown.
// The master cannot be named.
const MachineParams* machineParamsByName(std::string_view typeName);
// "DrumSynth, Clipper, ..." for messages.
std::string machineTypeList();

}  // namespace sp
