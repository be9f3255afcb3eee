#pragma once
#include "dsp/lanes/lanes.h"
#include "dsp/tables.h"

namespace sp {

// What one sample does in a recirculating comb: its output and the value
// stored back into the line (floats' values).
template <typename L>
struct CombOutput {
  typename L::Doubles out, stored;
};

// One sample through a comb: `in` the input plus DenormalOffset (rounded),
// `delayed` the line's value. out = float(float(keep x in + delayed x blend)
// + DenormalOffset), stored = float(float(feedback x delayed + in) +
// DenormalOffset); keep is 1 - blend, blend and feedback the reverb's rounded
// factors.
template <typename L>
SONGPLAYER_LANE CombOutput<L> combStep(typename L::Doubles in, typename L::Doubles delayed, double keep, double blend,
                                       double feedback) {
  return {L::roundToFloat(L::roundToFloat(keep * in + delayed * blend) + DenormalOffset),
          L::roundToFloat(L::roundToFloat(feedback * delayed + in) + DenormalOffset)};
}

}  // namespace sp
