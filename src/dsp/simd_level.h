#pragma once

namespace sp {

// Which instruction set the optimised kernels run on: the widest the
// processor has (AVX2 on x86 when present), unless the environment variable
// SONGPLAYER_SIMD is "off", which keeps them on the baseline the program is
// built for (SSE2 on x86-64). Decided once per process. Both give the same
// bits: every vector lane does its frame's float operations in order.
enum class SimdLevel { Baseline, Avx2 };
SimdLevel simdLevel();

}  // namespace sp
