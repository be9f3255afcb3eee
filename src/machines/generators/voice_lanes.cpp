/*
 * Vector forms of three per-frame steps of a poly voice's run: filter inputs from unison sums,
 * swept cutoffs, and output added into an interleaved stereo buffer. Each step is a single
 * always-inlined loop body. On x86 GCC or Clang that body is also compiled into an AVX2-targeted
 * wrapper, and the public function calls the wrapper when simdLevel() reports AVX2. The Baseline
 * functions always call the plain body.
 */
#include "machines/generators/voice_lanes.h"

#include "dsp/simd_level.h"

namespace sp {

namespace {

// The __restrict qualifiers let the loop vectorize, so the input and output arrays must not
// overlap.
[[gnu::always_inline]] inline void inputBody(const float* __restrict sumL, const float* __restrict sumR,
                                             const float* __restrict amp, double count, int n, float* __restrict inL,
                                             float* __restrict inR) {
  for (int i = 0; i < n; ++i) {
    // The division result is rounded to float before the multiply and rounded again after it,
    // matching the frame-by-frame form lane by lane.
    inL[i] = float(double(float(double(sumL[i]) / count)) * double(amp[i]));
    inR[i] = float(double(float(double(sumR[i]) / count)) * double(amp[i]));
  }
}

[[gnu::always_inline]] inline void cutoffBody(const float* __restrict env, const float* __restrict lfo, float envAmount,
                                              float base, float lfoAmount, int n, float* __restrict cutoff) {
  const double e = double(envAmount), b = double(base), l = double(lfoAmount);
  for (int i = 0; i < n; ++i) {
    float f = float((e * double(env[i]) + b) + l * double(lfo[i]));
    // Comparisons with NaN are false, so NaN takes the maximum here and passes the lower clamp; 5
    // becomes 10 and 30000 becomes 22000.
    f = f < MaxVoiceCutoffHz ? f : MaxVoiceCutoffHz;  // not-a-number included
    f = f > MinVoiceCutoffHz ? f : MinVoiceCutoffHz;
    cutoff[i] = f;
  }
}

[[gnu::always_inline]] inline void outputBody(float* __restrict out, const float* __restrict left,
                                              const float* __restrict right, int n, double amp) {
  for (int i = 0; i < n; ++i) {
    // Each channel is scaled and summed in double, then rounded to float once.
    out[2 * i] = float(double(left[i]) * amp + double(out[2 * i]));
    out[2 * i + 1] = float(double(right[i]) * amp + double(out[2 * i + 1]));
  }
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
// Inlining the body here compiles the same loop with AVX2 instructions; the callers reach it only
// after the run-time check.
[[gnu::target("avx2")]] void inputAvx2(const float* sumL, const float* sumR, const float* amp, double count, int n,
                                       float* inL, float* inR) {
  inputBody(sumL, sumR, amp, count, n, inL, inR);
}
[[gnu::target("avx2")]] void cutoffAvx2(const float* env, const float* lfo, float envAmount, float base, float lfoAmount,
                                        int n, float* cutoff) {
  cutoffBody(env, lfo, envAmount, base, lfoAmount, n, cutoff);
}
[[gnu::target("avx2")]] void outputAvx2(float* out, const float* left, const float* right, int n, double amp) {
  outputBody(out, left, right, n, amp);
}
#endif

}  // namespace

void voiceInputLanes(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL, float* inR) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  // Returning the void call ends the function on the AVX2 path.
  if (simdLevel() == SimdLevel::Avx2) return inputAvx2(sumL, sumR, amp, count, n, inL, inR);
#endif
  inputBody(sumL, sumR, amp, count, n, inL, inR);
}

void voiceInputLanesBaseline(const float* sumL, const float* sumR, const float* amp, double count, int n, float* inL,
                             float* inR) {
  inputBody(sumL, sumR, amp, count, n, inL, inR);
}

void voiceCutoffLanes(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n,
                      float* cutoff) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return cutoffAvx2(env, lfo, envAmount, base, lfoAmount, n, cutoff);
#endif
  cutoffBody(env, lfo, envAmount, base, lfoAmount, n, cutoff);
}

void voiceCutoffLanesBaseline(const float* env, const float* lfo, float envAmount, float base, float lfoAmount, int n,
                              float* cutoff) {
  cutoffBody(env, lfo, envAmount, base, lfoAmount, n, cutoff);
}

void addVoiceOutputLanes(float* out, const float* left, const float* right, int n, double amp) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return outputAvx2(out, left, right, n, amp);
#endif
  outputBody(out, left, right, n, amp);
}

void addVoiceOutputLanesBaseline(float* out, const float* left, const float* right, int n, double amp) {
  outputBody(out, left, right, n, amp);
}

}  // namespace sp
