#pragma once
#include <array>
#include <cstddef>

#include "dsp/lanes/biquad_chains.h"
#include "machines/generators/poly_voice.h"

namespace sp {

class Random;

// Working memory of renderVoices: one per thread that renders voices.
struct VoiceGroupScratch {
  BiquadChains chains;
  std::array<PolyVoice::Run, BiquadChains::Chains> runs;
};

// Renders voices[0..count-1] as voices[v].render(output + v x outputStride,
// frames) would one after the other with their noise drawn from `random`:
// the same bits, the same numbers drawn from `random` in the same order (each
// voice draws from its own copy of the source, moved on by the draws of the
// voices before it), the same state after. Up to BiquadChains::Chains
// rendering voices at a time go through the block together, run by run, with
// their filters stepping side by side in vector lanes; each voice's output is
// added to its place in voice order. outputStride 0 adds every voice into
// `output`.
void renderVoices(PolyVoice* voices, int count, float* output, size_t outputStride, int frames, Random& random,
                  VoiceGroupScratch& scratch);

}  // namespace sp
