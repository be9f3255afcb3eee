#pragma once
// Comparing two renders (interleaved float samples) bit for bit.
#include <cstring>
#include <vector>

namespace sp::test {

// The first float at which two renders differ in their bits, or -1 (0 when
// their lengths differ).
inline long long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return (long long)i;
  return -1;
}

// The samples that are not zero: a render that is not silence has some.
inline long long nonzeroCount(const std::vector<float>& v) {
  long long n = 0;
  for (const float x : v) n += x != 0.0f ? 1 : 0;
  return n;
}

}  // namespace sp::test
