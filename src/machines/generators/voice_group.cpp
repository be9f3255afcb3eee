#include "machines/generators/voice_group.h"

#include <algorithm>
#include <cstdint>

#include "dsp/lanes/voice_lanes.h"
#include "dsp/random.h"

namespace sp {

namespace {

constexpr int Chains = BiquadChains::Chains;

// The voices of one group (indices into `voices`), each with its own source.
struct Group {
  int size = 0;
  std::array<int, Chains> voice{};
  std::array<Random, Chains> random;
};

}  // namespace

// Renders voices in groups of up to Chains through the steps of PolyVoice's
// render (which it may call).
struct VoiceGroup {
  // The block of one group, run by run: each voice up to its filter inputs;
  // the filters, frame by frame for a lone filtered voice, side by side in the
  // chains for two or more; each voice's output added to its place.
  static void render(PolyVoice* voices, const Group& group, float* output, size_t outputStride, int frames,
                     VoiceGroupScratch& scratch);
  // renderVoices: the voices that render gathered into groups in voice order,
  // each with its source moved on by the draws of the voices before it.
  static void renderAll(PolyVoice* voices, int count, float* output, size_t outputStride, int frames, Random& random,
                        VoiceGroupScratch& scratch);
};

void VoiceGroup::render(PolyVoice* voices, const Group& group, float* output, size_t outputStride, int frames,
                        VoiceGroupScratch& scratch) {
  std::array<Random, Chains> random = group.random;
  int filtered = 0;
  for (int s = 0; s < group.size; ++s)
    if (voices[group.voice[size_t(s)]].filtered()) ++filtered;
  // One filtered voice runs its filters frame by frame; two or more step
  // theirs together (the chains of the others stay at zero).
  const bool lanes = filtered >= 2;
  if (lanes) scratch.chains = BiquadChains{};
  for (int start = 0; start < frames; start += PolyVoice::RunFrames) {
    const int n = std::min(PolyVoice::RunFrames, frames - start);
    for (int s = 0; s < group.size; ++s) {
      PolyVoice& voice = voices[group.voice[size_t(s)]];
      PolyVoice::Run& run = scratch.runs[size_t(s)];
      voice.renderToFilterInputs(n, random[size_t(s)], run);
      if (!voice.filtered()) continue;
      if (lanes) voice.putFiltersInChain(run, scratch.chains, s);
      else voice.filterFrameByFrame(run);
    }
    if (lanes) stepBiquadChains(scratch.chains, n);
    for (int s = 0; s < group.size; ++s) {
      const int v = group.voice[size_t(s)];
      PolyVoice::Run& run = scratch.runs[size_t(s)];
      if (lanes && voices[v].filtered()) voices[v].takeFiltersFromChain(run, scratch.chains, s);
      addVoiceOutputRun(output + size_t(v) * outputStride + 2 * size_t(start), run.left, run.right, n);
    }
  }
}

void VoiceGroup::renderAll(PolyVoice* voices, int count, float* output, size_t outputStride, int frames, Random& random,
                           VoiceGroupScratch& scratch) {
  Group group;
  for (int v = 0; v < count; ++v) {
    const uint64_t draws = voices[v].randomDraws(frames);
    if (!voices[v].prepareBlock(frames)) continue;
    group.voice[size_t(group.size)] = v;
    group.random[size_t(group.size)] = random;
    ++group.size;
    random.skip(draws);
    if (group.size == Chains) {
      VoiceGroup::render(voices, group, output, outputStride, frames, scratch);
      group.size = 0;
    }
  }
  if (group.size > 0) VoiceGroup::render(voices, group, output, outputStride, frames, scratch);
}

void renderVoices(PolyVoice* voices, int count, float* output, size_t outputStride, int frames, Random& random,
                  VoiceGroupScratch& scratch) {
  VoiceGroup::renderAll(voices, count, output, outputStride, frames, random, scratch);
}

}  // namespace sp
