#include "machines/machine_types.h"

#include <type_traits>

#include "machines/effects/chorus.h"
#include "machines/effects/clipper.h"
#include "machines/effects/filter_chain.h"
#include "machines/effects/foldback.h"
#include "machines/effects/ratio_shaper.h"
#include "machines/effects/reverb.h"
#include "machines/effects/stereo_delay.h"
#include "machines/effects/stereo_filter.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/poly_synth.h"
#include "machines/generators/sampler.h"
#include "machines/param_tables.h"

namespace sp {

namespace {

// The factory of machine class M: its constructor takes the record, and the
// context when it draws on the tables or the random source.
template <typename M>
std::unique_ptr<Machine> make(const MachineRecord& record, SynthContext& context) {
  if constexpr (std::is_constructible_v<M, const MachineRecord&, SynthContext&>) return std::make_unique<M>(record, context);
  else return std::make_unique<M>(record);
}

// The sampler hands on what it could not decode.
std::unique_ptr<Machine> makeSampler(const MachineRecord& record, SynthContext& context) {
  auto sampler = std::make_unique<Sampler>(record);
  if (context.warnings)
    context.warnings->insert(context.warnings->end(), sampler->warnings().begin(), sampler->warnings().end());
  return sampler;
}

constexpr TrackRule Once = TrackRule::Once;
constexpr TrackRule PerTrack = TrackRule::PerTrack;
constexpr int AnyTracks = 255;  // the track count is a byte

// A type with a machine: its row layout comes from its parameter table.
constexpr MachineTypeInfo machine(const char* name, std::span<const ParamInfo> params, TrackRule rule, int maxTracks,
                                  bool generator, bool runsWithoutInput, MachineFactory make) {
  return {name,
          uint8_t(globalBytesOf(params)),
          uint8_t(trackBytesOf(params)),
          rule,
          maxTracks,
          generator,
          runsWithoutInput,
          make,
          params};
}

// A code without a machine: only its layout (and for 3, 7 and 17 its place in
// the generator set) is known.
constexpr MachineTypeInfo none(uint8_t globalBytes, uint8_t trackBytes, bool generator = false) {
  return {nullptr, globalBytes, trackBytes, Once, AnyTracks, generator, false, nullptr, {}};
}

namespace t = param_tables;

}  // namespace

// The master's layout entry (5, 0) is the image format's and not used: its
// record has the three columns of its parameter table instead. The columns
// line up under their names (clang-format leaves them be).
// clang-format off
const std::array<MachineTypeInfo, MachineTypeCodes> MachineTypeTable = {{
    // name                     parameters               rule      tracks     generator always  factory
    {"Master", 5, 0,           Once,                               AnyTracks, false,    false,  nullptr, t::MasterParams},  // 0
    machine("DrumSynth",       t::DrumSynthParams,       Once,     AnyTracks, true,     false,  make<DrumSynth>),     // 1
    machine("Clipper",         t::ClipperParams,         Once,     AnyTracks, false,    false,  make<Clipper>),       // 2
    none(10, 1, true),                                                                                            // 3
    machine("StereoFilter",    t::StereoFilterParams,    Once,     AnyTracks, false,    false,  make<StereoFilter>),  // 4
    machine("StereoDelay",     t::StereoDelayParams,     Once,     AnyTracks, false,    true,   make<StereoDelay>),   // 5
    machine("RatioShaper",     t::RatioShaperParams,     PerTrack, AnyTracks, false,    false,  make<RatioShaper>),   // 6
    none(17, 1, true),                                                                                            // 7
    machine("Chorus",          t::ChorusParams,          Once,     AnyTracks, false,    false,  make<Chorus>),        // 8
    machine("FilterChain",     t::FilterChainParams,     Once,     AnyTracks, false,    false,  make<FilterChain>),   // 9
    none(5, 2),                                                                                                   // 10
    none(1, 1),                                                                                                   // 11
    none(1, 1),                                                                                                   // 12
    none(3, 0),                                                                                                   // 13
    none(1, 1),                                                                                                   // 14
    machine("Foldback",        t::FoldbackParams,        PerTrack, AnyTracks, false,    false,  make<Foldback>),      // 15
    machine("Reverb",          t::ReverbParams,          PerTrack, AnyTracks, false,    true,   make<Reverb>),        // 16
    none(13, 1, true),                                                                                            // 17
    machine("Sampler",         t::SamplerParams,         PerTrack, MaxTracks, true,     false,  makeSampler),         // 18
    none(8, 0),                                                                                                   // 19
    machine("PolySynth",       t::PolySynthParams,       PerTrack, MaxTracks, true,     false,  make<PolySynth>),     // 20
}};
// clang-format on

const MachineTypeInfo* machineTypeInfo(int type) {
  if (type < 0 || type >= MachineTypeCodes) return nullptr;
  return &MachineTypeTable[size_t(type)];
}

bool hasMachine(int type) {
  const MachineTypeInfo* info = machineTypeInfo(type);
  return info && info->name;
}

bool isGenerator(int type) {
  const MachineTypeInfo* info = machineTypeInfo(type);
  return info && info->generator;
}

bool runsWithoutInput(int type) {
  const MachineTypeInfo* info = machineTypeInfo(type);
  return info && info->runsWithoutInput;
}

std::string machineTypeName(int type) {
  const MachineTypeInfo* info = machineTypeInfo(type);
  return info && info->name ? info->name : "type " + std::to_string(type);
}

int rowBytesFor(int type, int trackCount) {
  if (type == TypeMaster) return 0;
  const MachineTypeInfo* info = machineTypeInfo(type);
  if (!info) return 0;
  return info->globalBytes + info->trackBytes * (info->trackRule == TrackRule::PerTrack ? trackCount : 1);
}

std::unique_ptr<Machine> createMachine(const MachineRecord& record, SynthContext& context) {
  const MachineTypeInfo* info = machineTypeInfo(record.type);
  return info && info->make ? info->make(record, context) : nullptr;
}

}  // namespace sp
