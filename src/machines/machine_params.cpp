/*
 * Answers layout questions about one machine type's parameter row: how long a row is, which byte a
 * track's parameter lands on, and which parameter a row byte holds. One MachineParams per type
 * code is built once and handed out by code or by name.
 */
#include "machines/machine_params.h"

#include <array>
#include <stdexcept>

namespace sp {

namespace {

// One entry per type code with a machine, in code order.
const std::array<MachineParams, MachineTypeCodes>& allParams() {
  // Filled on the first call as a function-local static. Each code takes its type table's span, so
  // codes without a machine hold an empty list.
  static const std::array<MachineParams, MachineTypeCodes> all = [] {
    std::array<MachineParams, MachineTypeCodes> out{};
    for (int type = 0; type < MachineTypeCodes; ++type) out[size_t(type)] = {type, MachineTypeTable[size_t(type)].params};
    return out;
  }();
  return all;
}

}  // namespace

int MachineParams::addressableTracks(int trackCount) const {
  if (trackBytes() == 0) return 0;
  return info().trackRule == TrackRule::Once ? 1 : trackCount;
}

int MachineParams::rowBytes(int trackCount) const {
  // DrumSynth has 14 global and 3 track bytes under Once, so any track count gives 17. PolySynth
  // has 29 global bytes, 1 track byte and the PerTrack rule, so 4 tracks give 33.
  return globalBytes() + trackBytes() * (info().trackRule == TrackRule::PerTrack ? trackCount : 1);
}

int MachineParams::byteIndex(const ParamInfo& p, int track) const {
  return p.perTrack ? p.byte + track * trackBytes() : p.byte;
}

const ParamInfo* MachineParams::find(std::string_view name) const {
  for (const ParamInfo& p : list)
    if (name == p.name) return &p;
  return nullptr;
}

const ParamInfo& MachineParams::paramAt(int index, int* track) const {
  const int g = globalBytes();
  *track = 0;
  if (index >= 0 && index < g) return list[size_t(index)];
  if (index >= g && trackBytes() > 0) {
    *track = (index - g) / trackBytes();
    // Example: a Sampler row has 0 global and 5 track bytes, so index 7 gives track 1 and list
    // entry 2, volume.
    return list[size_t(g + (index - g) % trackBytes())];
  }
  throw std::logic_error("no parameter at row byte " + std::to_string(index) + " of " + typeName());
}

const MachineParams* machineParams(int type) {
  if (!hasMachine(type)) return nullptr;
  return &allParams()[size_t(type)];
}

const MachineParams* machineParamsByName(std::string_view typeName) {
  for (const MachineParams& m : allParams())
    if (m.type != TypeMaster && hasMachine(m.type) && typeName == m.typeName()) return &m;
  return nullptr;
}

std::string machineTypeList() {
  std::string out;
  for (const MachineParams& m : allParams()) {
    if (m.type == TypeMaster || !hasMachine(m.type)) continue;
    if (!out.empty()) out += ", ";
    out += m.typeName();
  }
  return out;
}

}  // namespace sp
