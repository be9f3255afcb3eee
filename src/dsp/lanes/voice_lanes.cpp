/*
 * Runs the voice_lanes.h steps over whole arrays of frames. runKernel picks the lane type for the
 * chosen instruction set, and each kernel hands forEachLane a lambda, templated on a lane type V,
 * that handles the frames from index i. The lambda loads floats as doubles, applies the step, and
 * stores the results rounded to float.
 */
#include "dsp/lanes/voice_lanes.h"

#include "dsp/lanes/dispatch.h"

namespace sp {

namespace {

struct InputRun {
  template <typename L>
  static void run(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL, float* inR) {
    forEachLane<L>(n, [&]<typename V>(int i) {
      // The amplitude envelope is loaded once and scales both channels.
      const typename V::Doubles a = V::loadFloats(amp + i);
      V::storeFloats(inL + i, voiceInput<V>(V::loadFloats(sumL + i), count, a));
      V::storeFloats(inR + i, voiceInput<V>(V::loadFloats(sumR + i), count, a));
    });
  }
};

struct CutoffRun {
  template <typename L>
  static void run(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n, float* cutoff) {
    forEachLane<L>(n, [&]<typename V>(int i) {
      // The float amounts widen to double exactly, so voiceCutoff rounds only its final sum.
      V::storeFloats(cutoff + i, voiceCutoff<V>(V::loadFloats(env + i), V::loadFloats(lfo + i), double(envAmount),
                                                double(base), double(lfoAmount)));
    });
  }
};

struct OutputRun {
  template <typename L>
  static void run(float* out, const float* left, const float* right, int n) {
    forEachLane<L>(n, [&]<typename V>(int i) {
      typename V::Doubles intoL, intoR;
      // `out` is interleaved stereo, so frame i starts at out[2 i] and loadFrames splits it into
      // left and right.
      V::loadFrames(out + 2 * i, intoL, intoR);
      V::storeFrames(out + 2 * i, voiceOutput<V>(V::loadFloats(left + i), intoL),
                     voiceOutput<V>(V::loadFloats(right + i), intoR));
    });
  }
};

}  // namespace

void voiceInputRun(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL, float* inR) {
  runKernel<InputRun>(sumL, sumR, amp, count, n, inL, inR);
}

void voiceCutoffRun(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n, float* cutoff) {
  runKernel<CutoffRun>(env, lfo, envAmount, base, lfoAmount, n, cutoff);
}

void addVoiceOutputRun(float* out, const float* left, const float* right, int n) {
  runKernel<OutputRun>(out, left, right, n);
}

}  // namespace sp
