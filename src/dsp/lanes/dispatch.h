#pragma once
// How a kernel gets its forms for each instruction set and the choice between
// them at run time. A kernel is a type with a static member template
//   template <typename L> static R run(Args...);
// written over the lane type L (lanes.h); runKernel<Kernel>(args...) calls
// its AVX2 form where the processor has AVX2 (and simdLevel() allows it), its
// baseline form otherwise. Each form is one function with everything it calls
// inlined into it ([[gnu::flatten]]), so the AVX2 form's vectors stay in AVX
// registers throughout. A kernel's entry point calls runKernel in a source
// file of src/dsp/lanes/ (compiled at -O3).
#include "dsp/lanes/lanes.h"
#include "dsp/lanes/simd_level.h"

namespace sp {

namespace lanes_detail {

template <typename Kernel, typename... Args>
[[gnu::flatten]] inline auto runBaseline(Args... args) {
  return Kernel::template run<Lanes128>(args...);
}

#ifdef SONGPLAYER_AVX2_LANES
template <typename Kernel, typename... Args>
[[gnu::flatten, gnu::target("avx2")]] inline auto runAvx2(Args... args) {
  return Kernel::template run<Avx2Lanes>(args...);
}
#endif

}  // namespace lanes_detail

template <typename Kernel, typename... Args>
inline auto runKernel(Args... args) {
#ifdef SONGPLAYER_AVX2_LANES
  if (simdLevel() == SimdLevel::Avx2) return lanes_detail::runAvx2<Kernel, Args...>(args...);
#endif
  return lanes_detail::runBaseline<Kernel, Args...>(args...);
}

}  // namespace sp
