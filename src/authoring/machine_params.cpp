/*
 * Holds the named parameter tables of each machine type and the arithmetic that maps a parameter
 * and track to a byte of a row, and back. Each type's list gives every parameter its byte within
 * either the global part or one track's part. Row sizes and byte counts come from the machine-type
 * table, except for the master, whose three columns are hard-coded here. Lookups by type code or
 * name scan ParamTables in order, and that same order sets the order of machineTypeList.
 */
#include "authoring/machine_params.h"

#include <array>
#include <stdexcept>

#include "machines/param_rows.h"

namespace sp {

namespace {

// Builds a global number parameter whose empty cell is KeepByte; min and max default to 0 and 254,
// so a byte of 255 is out of range unless an entry spells out its own limits.
constexpr ParamInfo P(const char* name, int byte, int min = 0, int max = 254) {
  return {name, byte, false, min, max, KeepByte, CellKind::Number};
}

// Bytes 0 to 2 line up with the master's three columns; tempo values start at 1 so a source cannot
// write zero.
constexpr ParamInfo MasterParams[] = {P("volume", 0), P("ticksPerBeat", 1, 1, 254), P("beatsPerMinute", 2, 1, 254)};

// The three triggers are per track, so their bytes start again at 0 within the track part and land
// after the global bytes in a row.
constexpr ParamInfo DrumSynthParams[] = {P("toneSweepFrequency", 0),
                                         P("toneBaseFrequency", 1),
                                         P("tonePitchTime", 2),
                                         P("tonePitchShape", 3),
                                         P("toneDecayTime", 4),
                                         P("toneDecayShape", 5),
                                         P("mixedFrequency", 6),
                                         P("mixedBalance", 7),
                                         P("mixedPitchTime", 8),
                                         P("mixedPitchShape", 9),
                                         P("mixedDecayTime", 10),
                                         P("mixedDecayShape", 11),
                                         P("noiseDecayTime", 12),
                                         P("noiseDecayShape", 13),
                                         {"toneTrigger", 0, true, 0, 254, KeepByte, CellKind::Number},
                                         {"mixedTrigger", 1, true, 0, 254, KeepByte, CellKind::Number},
                                         {"noiseTrigger", 2, true, 0, 254, KeepByte, CellKind::Number}};

constexpr ParamInfo ClipperParams[] = {P("gain", 0), P("level", 1)};
constexpr ParamInfo StereoFilterParams[] = {P("mode", 0, 0, 4), P("cutoff", 1), P("resonance", 2)};
// Both delay lengths start at 1; reserved bytes 6 and 7 keep their places so that the feedback
// bytes stay at 8 and 9.
constexpr ParamInfo StereoDelayParams[] = {
    P("dryLeft", 0),        P("dryRight", 1),  P("wetLeft", 2),   P("wetRight", 3),     P("lengthLeft", 4, 1),
    P("lengthRight", 5, 1), P("reserved6", 6), P("reserved7", 7), P("feedbackLeft", 8), P("feedbackRight", 9)};
constexpr ParamInfo RatioShaperParams[] = {P("threshold", 0), P("ratio", 1, 1), P("gain", 2)};
constexpr ParamInfo ChorusParams[] = {P("rate", 0), P("depth", 1), P("mode", 2, 0, 4)};
constexpr ParamInfo FilterChainParams[] = {P("mix1", 0),       P("mix2", 1),       P("mix3", 2),
                                           P("frequency1", 3), P("resonance1", 4), P("frequency2", 5),
                                           P("resonance2", 6), P("frequency3", 7), P("resonance3", 8)};
constexpr ParamInfo FoldbackParams[] = {P("drive", 0), P("threshold", 1, 1), P("fold", 2)};
constexpr ParamInfo ReverbParams[] = {P("dry", 0), P("wet", 1), P("feedback", 2), P("blend", 3), P("reserved4", 4)};

// The sampler copies its five track bytes as they stand every tick, so its
// empty cell is all zeros: no note, wave 0, volume 0 (which plays at 1.0).
constexpr ParamInfo SamplerParams[] = {{"note", 0, true, 0, 255, 0, CellKind::Note},
                                       {"wave", 1, true, 0, 9, 0, CellKind::Wave},
                                       {"volume", 2, true, 0, 255, 0, CellKind::Number},
                                       {"reserved3", 3, true, 0, 255, 0, CellKind::Number},
                                       {"reserved4", 4, true, 0, 255, 0, CellKind::Number}};

// The note is the only per-track byte, index 0 of each track's part; everything above it is
// global.
constexpr ParamInfo PolySynthParams[] = {P("unisonCount", 0, 1, 32),
                                         P("osc1Wave", 1, 0, 5),
                                         P("osc1Level", 2),
                                         P("osc1Transpose", 3),
                                         P("osc2Wave", 4, 0, 5),
                                         P("osc2Level", 5),
                                         P("osc2Transpose", 6),
                                         P("osc3Wave", 7, 0, 5),
                                         P("osc3Level", 8),
                                         P("osc3Transpose", 9),
                                         P("unisonDetune", 10),
                                         P("filterType", 11, 0, 6),
                                         P("filterCutoff", 12),
                                         P("filterResonance", 13),
                                         P("ampAttack", 14),
                                         P("ampDecay", 15),
                                         P("ampSustain", 16),
                                         P("ampSustainTime", 17),
                                         P("ampRelease", 18),
                                         P("filterAttack", 19),
                                         P("filterDecay", 20),
                                         P("filterSustain", 21),
                                         P("filterSustainTime", 22),
                                         P("filterRelease", 23),
                                         P("filterEnvAmount", 24),
                                         P("lfoRate", 25),
                                         P("lfoAmount", 26),
                                         P("glideTime", 27),
                                         P("unisonPan", 28),
                                         // Note bytes use 0 for "no new note"; 255 is a note off.
                                         {"note", 0, true, 0, 255, 0, CellKind::Note}};

// The third field is defaultTracks: 1 for the DrumSynth, Sampler and PolySynth, 0 for the rest.
const MachineParams ParamTables[] = {
    {TypeMaster, MasterParams, 0},           {TypeDrumSynth, DrumSynthParams, 1},
    {TypeClipper, ClipperParams, 0},         {TypeStereoFilter, StereoFilterParams, 0},
    {TypeStereoDelay, StereoDelayParams, 0}, {TypeRatioShaper, RatioShaperParams, 0},
    {TypeChorus, ChorusParams, 0},           {TypeFilterChain, FilterChainParams, 0},
    {TypeFoldback, FoldbackParams, 0},       {TypeReverb, ReverbParams, 0},
    {TypeSampler, SamplerParams, 1},         {TypePolySynth, PolySynthParams, 1},
};

// The master's record holds three columns (volume, ticks per beat, beats per
// minute) in place of its table layout.
constexpr int MasterColumns = 3;

}  // namespace

// The master's table entry is overridden: three global bytes and no track bytes, whatever the
// machine-type table says.
int MachineParams::globalBytes() const { return type == TypeMaster ? MasterColumns : info().globalBytes; }
int MachineParams::trackBytes() const { return type == TypeMaster ? 0 : info().trackBytes; }

// Gives 0 when the type has no track bytes and 1 when its track rule is Once; otherwise every
// track can be addressed.
int MachineParams::addressableTracks(int trackCount) const {
  if (trackBytes() == 0) return 0;
  return info().trackRule == TrackRule::Once ? 1 : trackCount;
}

// Only the master is fixed at 3; other types take their size from rowBytesFor with the given track
// count.
int MachineParams::rowBytes(int trackCount) const {
  return type == TypeMaster ? MasterColumns : rowBytesFor(type, trackCount);
}

// Per-track bytes follow all global bytes. With 14 global and 3 track bytes, track byte 2 of track
// 1 is at 14 + 1*3 + 2 = 19.
int MachineParams::byteIndex(const ParamInfo& p, int track) const {
  return p.perTrack ? globalBytes() + track * trackBytes() + p.byte : p.byte;
}

// Returns the first entry whose name matches exactly, or null when no entry matches.
const ParamInfo* MachineParams::find(std::string_view name) const {
  for (const ParamInfo& p : list)
    if (name == p.name) return &p;
  return nullptr;
}

// The reverse of byteIndex: with 14 global and 3 track bytes, index 19 gives track (19-14)/3 = 1
// and byte (19-14)%3 = 2; an index below 14 gives track 0.
const ParamInfo& MachineParams::paramAt(int index, int* track) const {
  const int g = globalBytes();
  if (index < g) {
    *track = 0;
    for (const ParamInfo& p : list)
      if (!p.perTrack && p.byte == index) return p;
  } else if (trackBytes() > 0) {
    *track = (index - g) / trackBytes();
    const int byte = (index - g) % trackBytes();
    for (const ParamInfo& p : list)
      if (p.perTrack && p.byte == byte) return p;
  }
  // Reached when no entry claims the byte, or when the index is past the global part of a type
  // that has no track bytes; *track has already been written by then.
  throw std::logic_error("no parameter at row byte " + std::to_string(index) + " of " + typeName());
}

// Returns null for any code with no entry in ParamTables.
const MachineParams* machineParams(int type) {
  for (const MachineParams& m : ParamTables)
    if (m.type == type) return &m;
  return nullptr;
}

// The master is skipped, so it is never returned even if its type name is given.
const MachineParams* machineParamsByName(std::string_view typeName) {
  for (const MachineParams& m : ParamTables)
    if (m.type != TypeMaster && typeName == m.typeName()) return &m;
  return nullptr;
}

// Joins the type names with ", " in table order and leaves the master out; the empty check keeps a
// separator from opening the list.
std::string machineTypeList() {
  std::string out;
  for (const MachineParams& m : ParamTables) {
    if (m.type == TypeMaster) continue;
    if (!out.empty()) out += ", ";
    out += m.typeName();
  }
  return out;
}

}  // namespace sp
