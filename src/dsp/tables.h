#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "dsp/state_archive.h"

namespace sp {

// 1e-24 in single precision, widened to double: added by filters, delay lines
// and the wave lookup so that silent states stay away from denormal numbers.
inline constexpr double DenormalOffset = double(1e-24f);

// The oscillators' pi: single-precision 3.14, so that a sine cycle of the
// drum synth's table and of the poly voice spans 2 x 3.14f = 6.28 radians,
// not 2 pi.
inline constexpr double OscillatorPi = double(3.14f);

inline constexpr int WaveTableSize = 2048;
inline constexpr int NoiseTableSize = 1 << 20;

// The immutable lookup tables shared by every engine: one sine cycle, a
// million noise values in 0..1 and the two envelope curves. Built once, in a
// fixed order, from a Random seeded with 1.
struct Tables {
  std::array<float, WaveTableSize> sine{};           // one cycle of 6.28 radians
  std::vector<float> noise;                          // NoiseTableSize values of Random::unit()
  std::array<uint16_t, WaveTableSize> rootCurve{};   // fast fall: 1 - x^(1/4)
  std::array<uint16_t, WaveTableSize> cubicCurve{};  // late fall: 1 - x^3
  uint32_t randomStateAfterBuild = 0;                // where every engine's Random starts

  // The process-wide tables, built on first use (thread-safe).
  static const Tables& shared();
};

// Builds the tables in their fixed order: the sine cycle (then 2048 random
// numbers are drawn and dropped, where a noise row was once filled; the
// random state every engine starts from depends on them), envelope curves,
// noise table (draws 1048576 numbers).
Tables buildTables();

// Value of the sine cycle at `phase` in cycles (any value, negative
// included): linear extension from the nearest entry, plus DenormalOffset.
float waveLookup(const Tables& tables, float phase);

// Falling envelope at `time` (0 = start, >= 1 gives 0) blended between the
// cubic curve (shape 0) and the root curve (shape 65280 = byte 255 << 8).
float envelopeBlend(const Tables& tables, uint32_t shape, float time);

// Reader of the shared noise table. One per engine: every drum synth of a song
// draws from the same read position, in processing order.
class NoiseReader {
 public:
  explicit NoiseReader(const Tables& tables) : noise_(tables.noise.data()) {}
  // Next noise value 0..1; the position advances before the read, so the
  // first value is entry 1.
  float next() {
    position_ = (position_ + 1) & uint32_t(NoiseTableSize - 1);
    return noise_[position_];
  }
  uint32_t position() const { return position_; }
  void exchangeState(StateArchive& archive) { archive.bounded(position_, 0u, uint32_t(NoiseTableSize - 1)); }

 private:
  const float* noise_;
  uint32_t position_ = 0;
};

}  // namespace sp
