/*
 * Puts a run of frames through the eight combs with each sample in its own vector lane, after a
 * range check that leaves everything untouched when it fails; reverbRun uses an AVX2 build of the
 * same body when the processor reports it.
 */
#include "machines/effects/reverb_run.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/simd_level.h"
#include "dsp/tables.h"
#include "machines/effects/reverb.h"

namespace sp {

namespace {

static_assert(2 * ReverbRunFrames <= CombLengths[0], "a run must not reach the shortest comb's own output");

constexpr int RunSamples = 2 * ReverbRunFrames;

[[gnu::always_inline]] inline bool runBody(Comb* combs, float* buffer, int frames, const ReverbFactors& f) {
  const int samples = 2 * frames;
  alignas(64) float x[RunSamples];
  alignas(64) float in[RunSamples];
  alignas(64) float acc[RunSamples];
  for (int t = 0; t < samples; ++t) {
    // Quiet not-a-numbers (either sign) become 0; the bit pattern decides.
    const float v = buffer[t];
    // With the sign bit cleared, the patterns from 0x7FC00000 up are the quiet not-a-numbers;
    // signalling ones and infinities stay and fail the range check.
    x[t] = (std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu) >= 0x7FC00000u ? 0.0f : v;
  }
  // Not-a-numbers and infinities fail the comparison.
  bool inRange = true;
  // The whole run is checked before any comb moves, so a false return changes nothing.
  for (int t = 0; t < samples; ++t) inRange &= std::fabs(x[t]) <= ReverbRunInputLimit;
  if (!inRange) return false;
  for (int t = 0; t < samples; ++t) {
    in[t] = float(double(x[t]) + DenormalOffset);
    acc[t] = 0.0f;
  }
  // Each comb goes over every sample before the next comb, adding into acc in comb order, as
  // workPlain sums.
  for (size_t j = 0; j < CombLengths.size(); ++j) combs[j].processRun(in, acc, samples, f.keep, f.blend, f.feedback);
  for (int t = 0; t < samples; ++t)
    buffer[t] = float(double(x[t]) * f.dry + f.wet * double(float(double(acc[t]) + DenormalOffset)));
  return true;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SONGPLAYER_HAVE_AVX2_KERNELS 1
[[gnu::target("avx2")]] bool runAvx2(Comb* combs, float* buffer, int frames, const ReverbFactors& f) {
  return runBody(combs, buffer, frames, f);
}
#endif

}  // namespace

bool reverbRunBaseline(Comb* combs, float* buffer, int frames, const ReverbFactors& factors) {
  return runBody(combs, buffer, frames, factors);
}

bool reverbRun(Comb* combs, float* buffer, int frames, const ReverbFactors& factors) {
#ifdef SONGPLAYER_HAVE_AVX2_KERNELS
  if (simdLevel() == SimdLevel::Avx2) return runAvx2(combs, buffer, frames, factors);
#endif
  return runBody(combs, buffer, frames, factors);
}

}  // namespace sp
