/*
 * Decides once per process which instruction set the kernels run on, and lets a scoped object
 * override it for a while. The level lives in one function-local atomic, set on first use from the
 * SONGPLAYER_SIMD setting and the processor. ScopedSimdLevel stores its request, cut down to what
 * this build and processor offer, and its destructor puts back the level it found.
 */
#include "dsp/lanes/simd_level.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "dsp/lanes/lanes.h"

namespace sp {

namespace {

// The widest instruction set the processor has and this build has kernels for.
SimdLevel widestLevel() {
#ifdef SONGPLAYER_AVX2_LANES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
  return SimdLevel::Baseline;
}

SimdLevel detectSimdLevel() {
  const char* setting = std::getenv("SONGPLAYER_SIMD");
  if (setting != nullptr && std::string_view(setting) == "off") return SimdLevel::Baseline;
  return widestLevel();
}

std::atomic<SimdLevel>& chosenLevel() {
  // A function-local static: detection runs once, on the first call, and that initialisation is
  // thread-safe.
  static std::atomic<SimdLevel> level{detectSimdLevel()};
  return level;
}

}  // namespace

SimdLevel simdLevel() { return chosenLevel().load(std::memory_order_relaxed); }

ScopedSimdLevel::ScopedSimdLevel(SimdLevel level) : previous_(simdLevel()) {
  // A Baseline request is always granted; an Avx2 request falls back to Baseline when widestLevel
  // finds no AVX2.
  const SimdLevel available = level == SimdLevel::Avx2 ? widestLevel() : SimdLevel::Baseline;
  chosenLevel().store(available, std::memory_order_relaxed);
}

// Restores the level seen at construction, so nested scopes must end in reverse order.
ScopedSimdLevel::~ScopedSimdLevel() { chosenLevel().store(previous_, std::memory_order_relaxed); }

}  // namespace sp
