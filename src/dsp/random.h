#pragma once
#include <cstdint>

#include "dsp/state_archive.h"

namespace sp {

// The program's one pseudo-random source: the classic 15-bit linear
// congruential generator. Each engine owns one; the shared tables are drawn
// from a generator seeded with 1, and every engine starts from the state that
// follows those builds.
class Random {
 public:
  // One step of the state: state x Multiplier + Increment, modulo 2^32.
  static constexpr uint32_t Multiplier = 214013u;
  static constexpr uint32_t Increment = 2531011u;

  explicit Random(uint32_t state = 1) : state_(state) {}

  // Next integer, 0..32767.
  int next() {
    state_ = state_ * Multiplier + Increment;
    return int((state_ >> 16) & 0x7FFFu);
  }

  // Moves the state on by `steps` draws (any count; the sequence repeats
  // every 2^32) as if next() had been called that many times, in
  // O(log steps): the step is the affine map s -> a s + c, and the map of
  // 2k steps is that of k steps composed with itself.
  void skip(uint64_t steps) {
    uint32_t mul = 1;  // the map of the steps taken so far: s -> mul s + add
    uint32_t add = 0;
    uint32_t powerMul = Multiplier;  // the map of 2^bit steps
    uint32_t powerAdd = Increment;
    for (; steps != 0; steps >>= 1) {
      if ((steps & 1u) != 0) {
        mul *= powerMul;
        add = add * powerMul + powerAdd;
      }
      powerAdd = (powerMul + 1u) * powerAdd;
      powerMul *= powerMul;
    }
    state_ = state_ * mul + add;
  }

  // Next value divided by 32767, rounded to float: 0.0..1.0 inclusive.
  float unit() { return float(double(next()) / 32767.0); }

  uint32_t state() const { return state_; }
  void exchangeState(StateArchive& archive) { archive.field(state_); }

 private:
  uint32_t state_;
};

}  // namespace sp
