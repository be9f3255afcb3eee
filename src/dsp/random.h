#pragma once
#include <cstdint>

namespace sp {

// The program's one pseudo-random source: the classic 15-bit linear
// congruential generator. Each engine owns one; the shared tables are drawn
// from a generator seeded with 1, and every engine starts from the state that
// follows those builds.
class Random {
 public:
  explicit Random(uint32_t state = 1) : state_(state) {}

  // Next integer, 0..32767.
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFFu);
  }

  // Next value divided by 32767, rounded to float: 0.0..1.0 inclusive.
  float unit() { return float(double(next()) / 32767.0); }

  uint32_t state() const { return state_; }

 private:
  uint32_t state_;
};

}  // namespace sp
