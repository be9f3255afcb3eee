#include "dsp/lanes/delay_step.h"
#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

struct DelayStretch {
  template <typename L>
  static void run(float* buffer, int frames, const DelayChannel* left, float* lineLeft, const DelayChannel* right,
                  float* lineRight) {
    forEachLane<L>(frames, [&]<typename V>(int f) {
      typename V::Doubles xl, xr;
      V::loadFrames(buffer + 2 * f, xl, xr);
      const DelayOutput<V> l = delayStep<V>(xl, V::loadFloats(lineLeft + f), *left);
      const DelayOutput<V> r = delayStep<V>(xr, V::loadFloats(lineRight + f), *right);
      V::storeFrames(buffer + 2 * f, l.out, r.out);
      V::storeFloats(lineLeft + f, l.stored);
      V::storeFloats(lineRight + f, r.stored);
    });
  }
};

}  // namespace

void delayStretch(float* buffer, int frames, const DelayChannel& left, float* lineLeft, const DelayChannel& right,
                  float* lineRight) {
  runKernel<DelayStretch>(buffer, frames, &left, lineLeft, &right, lineRight);
}

}  // namespace sp
