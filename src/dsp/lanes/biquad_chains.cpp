#include "dsp/lanes/biquad_chains.h"

#include "dsp/lanes/biquad_step.h"
#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

constexpr int Chains = BiquadChains::Chains;

// Biquad::process with the chains in lanes, all of them frame after frame
// (Groups vectors of L::Width chains side by side, so that one chain's wait
// on its last output overlaps the others' work); channel 0 is the left, 1
// the right.
struct StepChains {
  template <typename L>
  static void run(BiquadChains* chains, int n) {
    static_assert(Chains % L::Width == 0);
    constexpr int Groups = Chains / L::Width;
    BiquadChains& r = *chains;
    BiquadHistory<L> h[2][Groups];
    for (int ch = 0; ch < 2; ++ch)
      for (int g = 0, c = 0; g < Groups; ++g, c += L::Width)
        h[ch][g] = {L::loadFloats(r.x1[ch] + c), L::loadFloats(r.x2[ch] + c), L::loadFloats(r.y1[ch] + c),
                    L::loadFloats(r.y2[ch] + c)};
    for (int i = 0; i < n; ++i) {
      for (int g = 0, c = 0; g < Groups; ++g, c += L::Width) {
        const BiquadTaps<L> t = {L::loadFloats(r.b0[i] + c), L::loadFloats(r.b1[i] + c), L::loadFloats(r.b2[i] + c),
                                 L::loadFloats(r.a1[i] + c), L::loadFloats(r.a2[i] + c)};
        L::storeFloats(r.left[i] + c, biquadStep(t, h[0][g], L::loadFloats(r.left[i] + c)));
        L::storeFloats(r.right[i] + c, biquadStep(t, h[1][g], L::loadFloats(r.right[i] + c)));
      }
    }
    // The history holds floats' values: narrowing gives them back exactly.
    for (int ch = 0; ch < 2; ++ch)
      for (int g = 0, c = 0; g < Groups; ++g, c += L::Width) {
        L::storeFloats(r.x1[ch] + c, h[ch][g].x1);
        L::storeFloats(r.x2[ch] + c, h[ch][g].x2);
        L::storeFloats(r.y1[ch] + c, h[ch][g].y1);
        L::storeFloats(r.y2[ch] + c, h[ch][g].y2);
      }
  }
};

}  // namespace

void stepBiquadChains(BiquadChains& chains, int n) { runKernel<StepChains>(&chains, n); }

}  // namespace sp
