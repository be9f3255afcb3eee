#include "dsp/lanes/reverb_run.h"

#include <cmath>
#include <cstdint>

#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

constexpr int RunSamples = 2 * ReverbRunFrames;

struct ReverbRun {
  template <typename L>
  static bool run(Comb* combs, float* buffer, int frames, const ReverbFactors* factors) {
    const ReverbFactors& f = *factors;
    const int samples = 2 * frames;
    alignas(64) float x[RunSamples];
    alignas(64) float in[RunSamples];
    alignas(64) float acc[RunSamples];
    for (int t = 0; t < samples; ++t) x[t] = guardQuietNan(buffer[t]);
    // Not-a-numbers and infinities fail the comparison. (A reduction over
    // 32-bit masks, which the compiler puts in vectors.)
    int32_t inRange = -1;
    for (int t = 0; t < samples; ++t) inRange &= std::fabs(x[t]) <= ReverbRunInputLimit ? -1 : 0;
    if (inRange == 0) return false;
    for (int t = 0; t < samples; ++t) in[t] = float(double(x[t]) + DenormalOffset);
    // The first comb starts the sums; the others add to them in comb order.
    combs[0].processRun<L, Comb::Sum::Start>(in, acc, samples, f.keep, f.blend, f.feedback);
    for (size_t j = 1; j < CombLengths.size(); ++j) combs[j].processRun<L>(in, acc, samples, f.keep, f.blend, f.feedback);
    forEachLane<L>(samples, [&]<typename V>(int t) {
      V::storeFloats(buffer + t, reverbOutput<V>(V::loadFloats(x + t), V::loadSingles(acc + t), f));
    });
    return true;
  }
};

}  // namespace

bool reverbRun(Comb* combs, float* buffer, int frames, const ReverbFactors& factors) {
  return runKernel<ReverbRun>(combs, buffer, frames, &factors);
}

}  // namespace sp
