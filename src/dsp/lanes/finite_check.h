#pragma once
#include <cstddef>

namespace sp {

// Whether every one of the `count` floats at v is a finite number (no
// infinity, no not-a-number). The test is one reduction over the floats'
// comparison masks, which the compiler puts in vectors.
bool allFinite(const float* v, size_t count);

}  // namespace sp
