#pragma once
// Random song images for the tests of the dump and the compiler.
#include <cstdint>
#include <random>
#include <vector>

namespace sp::test {

// A random image that the image checks accept: any types with a machine, any
// track and row counts in range, row bytes often at their "no change" value,
// sampler waves of GSM 6.10 and of other formats.
std::vector<uint8_t> randomImage(std::mt19937& rng);

}  // namespace sp::test
