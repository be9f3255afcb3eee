/*
 * Both connection kernels round from x gain plus a base to float in place: AddConnection adds to
 * the floats already in `into`, WriteConnection adds to 0.0. runKernel picks the AVX2 or baseline
 * form; forEachLane takes whole vectors, then the leftover floats one at a time.
 */
#include "dsp/lanes/connection_sum.h"

#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

struct AddConnection {
  template <typename L>
  static void run(float* into, const float* from, double gain, size_t count) {
    forEachLane<L>(int(count), [&]<typename V>(int i) {
      V::storeFloats(into + i, connectionSum<V>(V::loadFloats(from + i), gain, V::loadFloats(into + i)));
    });
  }
};

struct WriteConnection {
  template <typename L>
  static void run(float* into, const float* from, double gain, size_t count) {
    forEachLane<L>(int(count), [&]<typename V>(int i) {
      // Adding 0.0 rather than storing the bare product keeps the float-by-float loop's bits: a
      // product of -0.0 comes out as +0.0.
      V::storeFloats(into + i, connectionSum<V>(V::loadFloats(from + i), gain, V::splat(0.0)));
    });
  }
};

}  // namespace

void addConnection(float* into, const float* from, double gain, size_t count) {
  runKernel<AddConnection>(into, from, gain, count);
}

void writeConnection(float* into, const float* from, double gain, size_t count) {
  runKernel<WriteConnection>(into, from, gain, count);
}

}  // namespace sp
