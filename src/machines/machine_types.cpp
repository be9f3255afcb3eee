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

// A code without a machine: only its layout (and for 3, 7 and 17 its place in
// the generator set) is known.
constexpr MachineTypeInfo none(uint8_t globalBytes, uint8_t trackBytes, bool generator = false) {
  return {nullptr, globalBytes, trackBytes, Once, AnyTracks, generator, false, nullptr};
}

}  // namespace

// The columns line up under their names (clang-format leaves them be).
// clang-format off
const std::array<MachineTypeInfo, MachineTypeCodes> MachineTypeTable = {{
    // name           global track  rule      tracks     generator always  factory
    {"Master",           5,    0,   Once,     AnyTracks, false,    false,  nullptr},                  // 0
    {"DrumSynth",        14,   3,   Once,     AnyTracks, true,     false,  make<DrumSynth>},          // 1
    {"Clipper",          2,    0,   Once,     AnyTracks, false,    false,  make<Clipper>},            // 2
    none(10, 1, true),                                                                                // 3
    {"StereoFilter",     3,    0,   Once,     AnyTracks, false,    false,  make<StereoFilter>},       // 4
    {"StereoDelay",      10,   0,   Once,     AnyTracks, false,    true,   make<StereoDelay>},        // 5
    {"RatioShaper",      3,    0,   PerTrack, AnyTracks, false,    false,  make<RatioShaper>},        // 6
    none(17, 1, true),                                                                                // 7
    {"Chorus",           3,    0,   Once,     AnyTracks, false,    false,  make<Chorus>},             // 8
    {"FilterChain",      9,    0,   Once,     AnyTracks, false,    false,  make<FilterChain>},        // 9
    none(5, 2),                                                                                       // 10
    none(1, 1),                                                                                       // 11
    none(1, 1),                                                                                       // 12
    none(3, 0),                                                                                       // 13
    none(1, 1),                                                                                       // 14
    {"Foldback",         3,    0,   PerTrack, AnyTracks, false,    false,  make<Foldback>},           // 15
    {"Reverb",           5,    0,   PerTrack, AnyTracks, false,    true,   make<Reverb>},             // 16
    none(13, 1, true),                                                                                // 17
    {"Sampler",          0,    5,   PerTrack, MaxTracks, true,     false,  makeSampler},            // 18
    none(8, 0),                                                                                       // 19
    {"PolySynth",        29,   1,   PerTrack, MaxTracks, true,     false,  make<PolySynth>},          // 20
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
