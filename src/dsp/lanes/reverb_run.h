#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "dsp/comb.h"
#include "dsp/lanes/lanes.h"
#include "dsp/tables.h"

namespace sp {

// The reverb's comb lengths in samples (both channels' samples alternate in
// each line): the odd ones feed each channel's signal into the other.
inline constexpr std::array<int, 8> CombLengths = {1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379};

// The reverb's factors for one block, each already rounded as the reverb
// defines it: dry and wet levels, comb feedback, blend and keep = 1 - blend.
struct ReverbFactors {
  double dry = 0.0;
  double wet = 0.0;
  double feedback = 0.0;
  double blend = 0.0;
  double keep = 1.0;
};

// The most frames one run may hold: half the shortest comb (each frame puts
// two samples through every comb), so no comb reads within a run a value
// the run has written.
inline constexpr int ReverbRunFrames = CombLengths[0] / 2;

// The largest input magnitude a run takes: with it, no comb line, comb
// output or sum can reach infinity (the lines stay below about 50 times the
// largest input, the feedback being at most 0.979), so no not-a-number can
// arise, and the order of a lane's operands cannot show in a not-a-number's
// bits.
inline constexpr float ReverbRunInputLimit = 1e30f;

// The reverb's input guard: quiet not-a-numbers (either sign) become 0; the
// bit pattern decides, so infinities and signalling not-a-numbers pass.
inline float guardQuietNan(float x) { return (std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu) >= 0x7FC00000u ? 0.0f : x; }

// A sample of the reverb's output from its guarded input x and the sum of
// the eight combs' outputs: float(x dry + wet float(sum + DenormalOffset)).
template <typename L>
SONGPLAYER_LANE typename L::Doubles reverbOutput(typename L::Doubles x, typename L::Doubles combSum,
                                                 const ReverbFactors& f) {
  return x * f.dry + f.wet * L::roundToFloat(combSum + DenormalOffset);
}

// `frames` (1..ReverbRunFrames) interleaved frames of `buffer` through the
// eight combs `combs` in place, as the reverb does frame by frame: each comb
// over the whole run, then per sample the eight outputs summed in comb order
// and mixed with the dry input (samples in vector lanes, each lane doing its
// sample's float operations in order). Quiet not-a-number inputs count as 0.
// Returns false, leaving buffer and combs untouched, when an input is not a
// finite number within +-ReverbRunInputLimit (and combs holding only values
// from such runs are assumed).
bool reverbRun(Comb* combs, float* buffer, int frames, const ReverbFactors& factors);

}  // namespace sp
