#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "machines/machine.h"
#include "machines/param_info.h"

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

// The master's record holds three columns: its row has these bytes.
enum MasterColumn { MasterVolume, MasterTicksPerBeat, MasterBeatsPerMinute, MasterColumns };

inline constexpr int MachineTypeCodes = 21;  // codes 0..20 have a row in the table
inline constexpr int MaxTracks = 10;         // Sampler and PolySynth
inline constexpr int MaxWaves = 10;          // Sampler wave slots

// How a type's row length counts its track part: added once whatever the
// track count says, or once per track.
enum class TrackRule { Once, PerTrack };

// Builds the machine for a record.
using MachineFactory = std::unique_ptr<Machine> (*)(const MachineRecord& record, SynthContext& context);

// What the program knows about one type code.
struct MachineTypeInfo {
  const char* name;     // "DrumSynth", ...; null for a code without a machine
  uint8_t globalBytes;  // parameter bytes of a row before the track part
  uint8_t trackBytes;   // bytes of one track's part
  TrackRule trackRule;
  int maxTracks;          // the most tracks a record may have
  bool generator;         // in the mixer's generator set: runs inside its tick range
  bool runsWithoutInput;  // runs in every block, with or without input
  MachineFactory make;    // null for the master and for codes without a machine
  // The type's parameters in row order (param_tables.h), from which the
  // byte counts above come; the master's three columns; empty for codes
  // without a machine.
  std::span<const ParamInfo> params;
};

// The one table of machine types, indexed by type code 0..20. The master's
// layout entry is not used: its record has three columns instead.
extern const std::array<MachineTypeInfo, MachineTypeCodes> MachineTypeTable;

// The table row of a type code; null above 20 and below 0.
const MachineTypeInfo* machineTypeInfo(int type);
// True for the type codes that have a machine (master included).
bool hasMachine(int type);
// True for the generator set of the mixer's run rule: 1, 3, 7, 17, 18, 20.
bool isGenerator(int type);
// True for the types that run in every block: StereoDelay and Reverb.
bool runsWithoutInput(int type);
// "Master", "DrumSynth", ...; "type N" for codes without a machine.
std::string machineTypeName(int type);
// Bytes per parameter row of a type code 1..20 with `trackCount` tracks (0
// for the master and for codes outside the table).
int rowBytesFor(int type, int trackCount);

// Builds the machine for a record; null for the master and for type codes
// without a machine.
std::unique_ptr<Machine> createMachine(const MachineRecord& record, SynthContext& context);

}  // namespace sp
