#include "authoring/machine_params.h"

#include <array>
#include <stdexcept>

#include "engine/song_image.h"

namespace sp {

namespace {

constexpr ParamSpec P(const char* name, int byte, int min = 0, int max = 254) {
  return {name, byte, false, min, max, 255, CellKind::Number};
}

constexpr ParamSpec MasterParams[] = {
    P("volume", 0), P("ticksPerBeat", 1, 1, 254), P("beatsPerMinute", 2, 1, 254)};

constexpr ParamSpec DrumSynthParams[] = {
    P("toneSweepFrequency", 0), P("toneBaseFrequency", 1), P("tonePitchTime", 2), P("tonePitchShape", 3),
    P("toneDecayTime", 4),      P("toneDecayShape", 5),    P("mixedFrequency", 6), P("mixedBalance", 7),
    P("mixedPitchTime", 8),     P("mixedPitchShape", 9),   P("mixedDecayTime", 10), P("mixedDecayShape", 11),
    P("noiseDecayTime", 12),    P("noiseDecayShape", 13),
    {"toneTrigger", 0, true, 0, 254, 255, CellKind::Number},
    {"mixedTrigger", 1, true, 0, 254, 255, CellKind::Number},
    {"noiseTrigger", 2, true, 0, 254, 255, CellKind::Number}};

constexpr ParamSpec ClipperParams[] = {P("gain", 0), P("level", 1)};
constexpr ParamSpec StereoFilterParams[] = {P("mode", 0, 0, 4), P("cutoff", 1), P("resonance", 2)};
constexpr ParamSpec StereoDelayParams[] = {
    P("dryLeft", 0),       P("dryRight", 1),         P("wetLeft", 2),      P("wetRight", 3),
    P("lengthLeft", 4, 1), P("lengthRight", 5, 1),   P("reserved6", 6),    P("reserved7", 7),
    P("feedbackLeft", 8),  P("feedbackRight", 9)};
constexpr ParamSpec RatioShaperParams[] = {P("threshold", 0), P("ratio", 1, 1), P("gain", 2)};
constexpr ParamSpec ChorusParams[] = {P("rate", 0), P("depth", 1), P("mode", 2, 0, 4)};
constexpr ParamSpec FilterChainParams[] = {P("mix1", 0),       P("mix2", 1),       P("mix3", 2),
                                           P("frequency1", 3), P("resonance1", 4), P("frequency2", 5),
                                           P("resonance2", 6), P("frequency3", 7), P("resonance3", 8)};
constexpr ParamSpec FoldbackParams[] = {P("drive", 0), P("threshold", 1, 1), P("fold", 2)};
constexpr ParamSpec ReverbParams[] = {P("dry", 0), P("wet", 1), P("feedback", 2), P("blend", 3), P("reserved4", 4)};

// The sampler copies its five track bytes as they stand every tick, so its
// empty cell is all zeros: no note, wave 0, volume 0 (which plays at 1.0).
constexpr ParamSpec SamplerParams[] = {
    {"note", 0, true, 0, 255, 0, CellKind::Note},       {"wave", 1, true, 0, 9, 0, CellKind::Wave},
    {"volume", 2, true, 0, 255, 0, CellKind::Number},   {"reserved3", 3, true, 0, 255, 0, CellKind::Number},
    {"reserved4", 4, true, 0, 255, 0, CellKind::Number}};

constexpr ParamSpec PolySynthParams[] = {
    P("unisonCount", 0, 1, 32), P("osc1Wave", 1, 0, 5),  P("osc1Level", 2),         P("osc1Transpose", 3),
    P("osc2Wave", 4, 0, 5),     P("osc2Level", 5),       P("osc2Transpose", 6),     P("osc3Wave", 7, 0, 5),
    P("osc3Level", 8),          P("osc3Transpose", 9),   P("unisonDetune", 10),     P("filterType", 11, 0, 6),
    P("filterCutoff", 12),      P("filterResonance", 13), P("ampAttack", 14),       P("ampDecay", 15),
    P("ampSustain", 16),        P("ampSustainTime", 17), P("ampRelease", 18),       P("filterAttack", 19),
    P("filterDecay", 20),       P("filterSustain", 21),  P("filterSustainTime", 22), P("filterRelease", 23),
    P("filterEnvAmount", 24),   P("lfoRate", 25),        P("lfoAmount", 26),        P("glideTime", 27),
    P("unisonPan", 28),
    // Note bytes use 0 for "no new note"; 255 is a note off.
    {"note", 0, true, 0, 255, 0, CellKind::Note}};

const MachineSpec Specs[] = {
    {TypeMaster, "Master", MasterParams, 0, 255, false},
    {TypeDrumSynth, "DrumSynth", DrumSynthParams, 1, 255, true},
    {TypeClipper, "Clipper", ClipperParams, 0, 255, false},
    {TypeStereoFilter, "StereoFilter", StereoFilterParams, 0, 255, false},
    {TypeStereoDelay, "StereoDelay", StereoDelayParams, 0, 255, false},
    {TypeRatioShaper, "RatioShaper", RatioShaperParams, 0, 255, false},
    {TypeChorus, "Chorus", ChorusParams, 0, 255, false},
    {TypeFilterChain, "FilterChain", FilterChainParams, 0, 255, false},
    {TypeFoldback, "Foldback", FoldbackParams, 0, 255, false},
    {TypeReverb, "Reverb", ReverbParams, 0, 255, false},
    {TypeSampler, "Sampler", SamplerParams, 1, MaxTracks, true},
    {TypePolySynth, "PolySynth", PolySynthParams, 1, MaxTracks, true},
};

}  // namespace

int MachineSpec::globalBytes() const { return type == TypeMaster ? 3 : ParamLayoutTable[size_t(type)].globalBytes; }
int MachineSpec::trackBytes() const { return type == TypeMaster ? 0 : ParamLayoutTable[size_t(type)].trackBytes; }

int MachineSpec::addressableTracks(int trackCount) const {
  if (trackBytes() == 0) return 0;
  return type == TypeDrumSynth ? 1 : trackCount;
}

int MachineSpec::rowBytes(int trackCount) const { return type == TypeMaster ? 3 : rowBytesFor(type, trackCount); }

int MachineSpec::byteIndex(const ParamSpec& p, int track) const {
  return p.perTrack ? globalBytes() + track * trackBytes() + p.byte : p.byte;
}

const ParamSpec* MachineSpec::find(std::string_view name) const {
  for (const ParamSpec& p : params)
    if (name == p.name) return &p;
  return nullptr;
}

const ParamSpec& MachineSpec::paramAt(int index, int* track) const {
  const int g = globalBytes();
  if (index < g) {
    *track = 0;
    for (const ParamSpec& p : params)
      if (!p.perTrack && p.byte == index) return p;
  } else if (trackBytes() > 0) {
    *track = (index - g) / trackBytes();
    const int byte = (index - g) % trackBytes();
    for (const ParamSpec& p : params)
      if (p.perTrack && p.byte == byte) return p;
  }
  throw std::logic_error("no parameter at row byte " + std::to_string(index) + " of " + typeName);
}

const MachineSpec* machineSpec(int type) {
  for (const MachineSpec& s : Specs)
    if (s.type == type) return &s;
  return nullptr;
}

const MachineSpec* machineSpecByName(std::string_view typeName) {
  for (const MachineSpec& s : Specs)
    if (s.type != TypeMaster && typeName == s.typeName) return &s;
  return nullptr;
}

std::string machineTypeList() {
  std::string out;
  for (const MachineSpec& s : Specs) {
    if (s.type == TypeMaster) continue;
    if (!out.empty()) out += ", ";
    out += s.typeName;
  }
  return out;
}

}  // namespace sp
