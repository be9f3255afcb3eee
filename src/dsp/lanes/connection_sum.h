#pragma once
#include <cstddef>

#include "dsp/lanes/lanes.h"

namespace sp {

// The sums of the engine's connections, `count` floats at a time (count:
// any, 2 x the block's frames in the engine). Each float is computed as
// float(from x gain + into): the product and the sum in double, rounded to
// float, the floats in vector lanes, each lane with that float's operations
// in that order, so the bits are those of the float-by-float loop.

// One float of a connection sum: from x gain + into, to be rounded to float.
// (The product is the sum's first operand: of two not-a-numbers, the
// product's is the one kept.)
template <typename L>
SONGPLAYER_LANE typename L::Doubles connectionSum(typename L::Doubles from, double gain, typename L::Doubles into) {
  return from * gain + into;
}

// into[i] = into[i] + from[i] x gain.
void addConnection(float* into, const float* from, double gain, size_t count);

// into[i] = 0.0 + from[i] x gain: the first connection into a buffer, which
// needs no zeros to add to.
void writeConnection(float* into, const float* from, double gain, size_t count);

}  // namespace sp
