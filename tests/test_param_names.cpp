// The song source names each parameter byte; the machines read the same
// bytes by their own named indices. Both must agree, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/machine_params.h"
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
#include "machines/generators/poly_voice.h"
#include "machines/generators/sampler.h"

namespace sp {
namespace {

// One byte the song source can name: the parameter's name, which of the two tracks it belongs to,
// and where the engine expects it.
struct Named {
  const char* name;
  // 0 or 1. Only bytes that repeat per track (the poly synth's and the sampler's notes, and every
  // sampler byte) have entries with track 1. Every other entry is track 0.
  int track;
  int byte;  // the engine's index of the byte within a row
};

// The expected two-track row layout for one machine type. `bytes` is meant to name every byte of
// that row.
struct MachineNames {
  // The machine type constant that is looked up with machineParams.
  int type;
  int rowBytes;  // of a row with two tracks
  // A name such as "note" appears once per track, each time with its own byte.
  std::vector<Named> bytes;
};

// Every byte of a two-track row, by the engine's names.
std::vector<MachineNames> engineNames() {
  using D = DrumSynth;
  using V = PolyVoice;
  using S = Sampler;
  // The poly synth's shared bytes come first. The two note bytes follow them, one per track, at P
  // and P + 1, so its two-track row is P + 2 bytes. The sampler instead repeats a whole block of
  // TrackBytes per track, so track 1's field is TrackBytes plus the field's index. The effects
  // have no per-track bytes, so their ParamCount is the whole row.
  const int P = PolySynth::ParamBytes;
  // Each entry lists the type, the expected row size for two tracks, and then the named bytes.
  return {
      {TypeDrumSynth,
       D::ParamCount,
       {{"toneSweepFrequency", 0, D::ToneSweepFrequency},
        {"toneBaseFrequency", 0, D::ToneBaseFrequency},
        {"tonePitchTime", 0, D::TonePitchTime},
        {"tonePitchShape", 0, D::TonePitchShape},
        {"toneDecayTime", 0, D::ToneDecayTime},
        {"toneDecayShape", 0, D::ToneDecayShape},
        {"mixedFrequency", 0, D::MixedFrequency},
        {"mixedBalance", 0, D::MixedBalance},
        {"mixedPitchTime", 0, D::MixedPitchTime},
        {"mixedPitchShape", 0, D::MixedPitchShape},
        {"mixedDecayTime", 0, D::MixedDecayTime},
        {"mixedDecayShape", 0, D::MixedDecayShape},
        {"noiseDecayTime", 0, D::NoiseDecayTime},
        {"noiseDecayShape", 0, D::NoiseDecayShape},
        {"toneTrigger", 0, D::ToneTrigger},
        {"mixedTrigger", 0, D::MixedTrigger},
        {"noiseTrigger", 0, D::NoiseTrigger}}},
      {TypePolySynth,
       P + 2,
       {{"unisonCount", 0, V::UnisonCount},
        {"osc1Wave", 0, V::Osc1Wave},
        {"osc1Level", 0, V::Osc1Level},
        {"osc1Transpose", 0, V::Osc1Transpose},
        {"osc2Wave", 0, V::Osc2Wave},
        {"osc2Level", 0, V::Osc2Level},
        {"osc2Transpose", 0, V::Osc2Transpose},
        {"osc3Wave", 0, V::Osc3Wave},
        {"osc3Level", 0, V::Osc3Level},
        {"osc3Transpose", 0, V::Osc3Transpose},
        {"unisonDetune", 0, V::UnisonDetune},
        {"filterType", 0, V::FilterType},
        {"filterCutoff", 0, V::FilterCutoff},
        {"filterResonance", 0, V::FilterResonance},
        {"ampAttack", 0, V::AmpAttack},
        {"ampDecay", 0, V::AmpDecay},
        {"ampSustain", 0, V::AmpSustain},
        {"ampSustainTime", 0, V::AmpSustainTime},
        {"ampRelease", 0, V::AmpRelease},
        {"filterAttack", 0, V::FilterAttack},
        {"filterDecay", 0, V::FilterDecay},
        {"filterSustain", 0, V::FilterSustain},
        {"filterSustainTime", 0, V::FilterSustainTime},
        {"filterRelease", 0, V::FilterRelease},
        {"filterEnvAmount", 0, V::FilterEnvAmount},
        {"lfoRate", 0, V::LfoRate},
        {"lfoAmount", 0, V::LfoAmount},
        {"glideTime", 0, V::GlideTime},
        {"unisonPan", 0, V::UnisonPan},
        {"note", 0, P},
        {"note", 1, P + 1}}},
      {TypeSampler,
       2 * S::TrackBytes,
       {{"note", 0, S::Note},
        {"wave", 0, S::Wave},
        {"volume", 0, S::Volume},
        {"reserved3", 0, S::Reserved3},
        {"reserved4", 0, S::Reserved4},
        {"note", 1, S::TrackBytes + S::Note},
        {"wave", 1, S::TrackBytes + S::Wave},
        {"volume", 1, S::TrackBytes + S::Volume},
        {"reserved3", 1, S::TrackBytes + S::Reserved3},
        {"reserved4", 1, S::TrackBytes + S::Reserved4}}},
      {TypeClipper, Clipper::ParamCount, {{"gain", 0, ClipCurve::Gain}, {"level", 0, ClipCurve::Level}}},
      {TypeStereoFilter,
       StereoFilter::ParamCount,
       {{"mode", 0, StereoFilter::Mode}, {"cutoff", 0, StereoFilter::Cutoff}, {"resonance", 0, StereoFilter::Resonance}}},
      {TypeStereoDelay,
       StereoDelay::ParamCount,
       {{"dryLeft", 0, StereoDelay::DryLeft},
        {"dryRight", 0, StereoDelay::DryRight},
        {"wetLeft", 0, StereoDelay::WetLeft},
        {"wetRight", 0, StereoDelay::WetRight},
        {"lengthLeft", 0, StereoDelay::LengthLeft},
        {"lengthRight", 0, StereoDelay::LengthRight},
        {"reserved6", 0, StereoDelay::Reserved6},
        {"reserved7", 0, StereoDelay::Reserved7},
        {"feedbackLeft", 0, StereoDelay::FeedbackLeft},
        {"feedbackRight", 0, StereoDelay::FeedbackRight}}},
      {TypeRatioShaper,
       RatioShaper::ParamCount,
       {{"threshold", 0, RatioCurve::Threshold}, {"ratio", 0, RatioCurve::Ratio}, {"gain", 0, RatioCurve::Gain}}},
      {TypeChorus, Chorus::ParamCount, {{"rate", 0, Chorus::Rate}, {"depth", 0, Chorus::Depth}, {"mode", 0, Chorus::Mode}}},
      {TypeFilterChain,
       FilterChain::ParamCount,
       {{"mix1", 0, FilterChain::Mix1},
        {"mix2", 0, FilterChain::Mix2},
        {"mix3", 0, FilterChain::Mix3},
        {"frequency1", 0, FilterChain::Frequency1},
        {"resonance1", 0, FilterChain::Resonance1},
        {"frequency2", 0, FilterChain::Frequency2},
        {"resonance2", 0, FilterChain::Resonance2},
        {"frequency3", 0, FilterChain::Frequency3},
        {"resonance3", 0, FilterChain::Resonance3}}},
      {TypeFoldback,
       Foldback::ParamCount,
       {{"drive", 0, FoldCurve::Drive}, {"threshold", 0, FoldCurve::Threshold}, {"fold", 0, FoldCurve::Fold}}},
      {TypeReverb,
       Reverb::ParamCount,
       {{"dry", 0, Reverb::Dry},
        {"wet", 0, Reverb::Wet},
        {"feedback", 0, Reverb::Feedback},
        {"blend", 0, Reverb::Blend},
        {"reserved4", 0, Reverb::Reserved4}}},
  };
}

// Each table entry is checked in both directions. From name to byte, find and byteIndex must give
// the listed byte for that track. From byte to name, paramAt must give back the same name and
// track.
TEST(ParamNames, SourceNamesLandOnTheBytesTheMachinesRead) {
  for (const MachineNames& m : engineNames()) {
    const MachineParams* params = machineParams(m.type);
    // ASSERT rather than EXPECT, because the lines below dereference `params`. An unknown type
    // ends the whole test.
    ASSERT_NE(params, nullptr) << m.type;
    const std::string type = params->typeName();
    // The row size is asked for two tracks, matching how `rowBytes` was built in the table.
    EXPECT_EQ(params->rowBytes(2), m.rowBytes) << type;
    // The count equals the row size, and each listed byte maps back to exactly one name and track.
    // Together these mean the table repeats no byte and skips none.
    EXPECT_EQ(int(m.bytes.size()), m.rowBytes) << type << ": every byte of the row has a name";
    for (const Named& n : m.bytes) {
      const ParamInfo* p = params->find(n.name);
      ASSERT_NE(p, nullptr) << type << " has no parameter " << n.name;
      EXPECT_EQ(params->byteIndex(*p, n.track), n.byte) << type << "." << n.name << " of track " << n.track;
      // Starting at -1, a paramAt that never sets the track fails the comparison instead of
      // matching track 0 by chance.
      int track = -1;
      // The lookup goes from the expected byte back to a name. It catches two names that share a
      // byte, which the name-to-byte check alone would miss.
      EXPECT_STREQ(params->paramAt(n.byte, &track).name, n.name) << type << " byte " << n.byte;
      EXPECT_EQ(track, n.track) << type << " byte " << n.byte;
    }
  }
}

}  // namespace
}  // namespace sp
