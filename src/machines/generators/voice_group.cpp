#include "machines/generators/voice_group.h"

#include <algorithm>
#include <cstdint>

#include "dsp/random.h"
#include "machines/generators/voice_lanes.h"

namespace sp {

namespace {

constexpr int Chains = BiquadChains::Chains;

// The voices of one group (indices into `voices`), each with its own source.
struct Group {
  int size = 0;
  std::array<int, Chains> voice{};
  std::array<Random, Chains> random;
};

void renderGroup(PolyVoice* voices, const Group& group, float* output, size_t outputStride, int frames, double amp,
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
      voice.frontRun(n, random[size_t(s)], run);
      if (!voice.filtered()) continue;
      if (lanes) voice.toChains(run, scratch.chains, s);
      else voice.filterRun(run);
    }
    if (lanes) stepBiquadChains(scratch.chains, n);
    for (int s = 0; s < group.size; ++s) {
      const int v = group.voice[size_t(s)];
      PolyVoice::Run& run = scratch.runs[size_t(s)];
      if (lanes && voices[v].filtered()) voices[v].fromChains(run, scratch.chains, s);
      addVoiceOutputLanes(output + size_t(v) * outputStride + 2 * size_t(start), run.left, run.right, n, amp);
    }
  }
}

}  // namespace

void renderVoices(PolyVoice* voices, int count, float* output, size_t outputStride, int frames, float amplitude,
                  Random& random, VoiceGroupScratch& scratch) {
  const double amp = double(amplitude);
  Group group;
  for (int v = 0; v < count; ++v) {
    const uint64_t draws = voices[v].randomDraws(frames);
    if (!voices[v].beginBlock(frames)) continue;
    group.voice[size_t(group.size)] = v;
    group.random[size_t(group.size)] = random;
    ++group.size;
    random.skip(draws);
    if (group.size == Chains) {
      renderGroup(voices, group, output, outputStride, frames, amp, scratch);
      group.size = 0;
    }
  }
  if (group.size > 0) renderGroup(voices, group, output, outputStride, frames, amp, scratch);
}

}  // namespace sp
