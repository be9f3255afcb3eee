#pragma once

namespace sp {

// Which instruction set the kernels run on (dispatch.h): the widest the
// processor has (AVX2 on x86 when present), unless the environment variable
// SONGPLAYER_SIMD is "off", which keeps them on the baseline the program is
// built for (SSE2 on x86-64, WebAssembly SIMD in the web build). Decided once
// per process. Both give the same bits: every lane does its frame's float
// operations in order.
enum class SimdLevel { Baseline, Avx2 };
SimdLevel simdLevel();

// For the tests and benchmarks, which compare the instruction sets: while an
// object of this type lives, the kernels run on `level` if the processor has
// it (on the baseline if not). Not for use while another thread renders.
class ScopedSimdLevel {
 public:
  explicit ScopedSimdLevel(SimdLevel level);
  ~ScopedSimdLevel();
  ScopedSimdLevel(const ScopedSimdLevel&) = delete;
  ScopedSimdLevel& operator=(const ScopedSimdLevel&) = delete;

 private:
  SimdLevel previous_;
};

}  // namespace sp
