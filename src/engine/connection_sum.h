#pragma once
#include <cstddef>

namespace sp {

// The sums of the engine's connections, `count` floats at a time (count:
// any, 2 x the block's frames in the engine). Each float is computed as
// float(double(into) + double(from) x gain): the product and the sum in
// double, rounded to float. Four floats at a time in vector lanes where the
// processor has them, each lane with that float's operations in that order,
// so the bits are those of the float-by-float loop; eight at a time with
// AVX2 where the processor has it (simd_level.h).

// into[i] = into[i] + from[i] x gain.
void addConnection(float* into, const float* from, double gain, size_t count);

// into[i] = 0.0 + from[i] x gain: the first connection into a buffer, which
// needs no zeros to add to.
void writeConnection(float* into, const float* from, double gain, size_t count);

}  // namespace sp
