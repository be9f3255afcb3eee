/*
 * Picks the kernel instruction set once per process: the environment setting first, then a
 * processor query on x86 builds made with GCC or Clang.
 */
#include "dsp/simd_level.h"

#include <cstdlib>
#include <string_view>

namespace sp {

namespace {

SimdLevel detectSimdLevel() {
  const char* setting = std::getenv("SONGPLAYER_SIMD");
  if (setting != nullptr && std::string_view(setting) == "off") return SimdLevel::Baseline;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
  return SimdLevel::Baseline;
}

}  // namespace

SimdLevel simdLevel() {
  // A function-local static, so detection runs only on the first call, and is done once even when
  // threads call it together.
  static const SimdLevel level = detectSimdLevel();
  return level;
}

}  // namespace sp
