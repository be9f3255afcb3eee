#include "dsp/lanes/delay_step.h"
#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

struct DelayStretch {
  template <typename L>
  static void run(float* buffer, int frames, const DelayChannel* left, float* lineLeft, const DelayChannel* right,
                  float* lineRight) {
    // Copies: the stores through the float pointers could alias the
    // channels, which would reload their levels for every vector.
    const DelayChannel l = *left, r = *right;
    forEachLane<L>(frames, [&]<typename V>(int f) {
      typename V::Doubles xl, xr;
      V::loadFrames(buffer + 2 * f, xl, xr);
      const DelayOutput<V> yl = delayStep<V>(xl, V::loadFloats(lineLeft + f), l);
      const DelayOutput<V> yr = delayStep<V>(xr, V::loadFloats(lineRight + f), r);
      V::storeSingleFrames(buffer + 2 * f, yl.out, yr.out);
      V::storeSingles(lineLeft + f, yl.stored);
      V::storeSingles(lineRight + f, yr.stored);
    });
  }
};

}  // namespace

void delayStretch(float* buffer, int frames, const DelayChannel& left, float* lineLeft, const DelayChannel& right,
                  float* lineRight) {
  runKernel<DelayStretch>(buffer, frames, &left, lineLeft, &right, lineRight);
}

}  // namespace sp
