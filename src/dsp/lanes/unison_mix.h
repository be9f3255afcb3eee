#pragma once
#include <array>
#include <bit>
#include <cstdint>

#include "dsp/lanes/lanes.h"

namespace sp {

// The unison copies of one poly voice over a short run of frames, laid out
// frame by frame so that every per-copy step runs over many frames at once
// (SIMD lanes hold frames; each lane does the float operations of its frame
// in the order the voice defines them).
struct UnisonChunk {
  static constexpr int MaxFrames = 32;
  static constexpr int MaxCopies = 32;

  // Inputs.
  int frames = 0;                  // 1..MaxFrames
  int count = 1;                   // unison copies, 1..MaxCopies
  std::array<int, 3> wave{};       // OscillatorWave per oscillator
  std::array<double, 3> level{};   // 0..1 per oscillator, a float's value
  std::array<int, 3> noiseRank{};  // rank among the noise oscillators
  int noiseCount = 0;              // noise oscillators (0..3)
  // Per copy, MaxCopies entries each (zeros beyond the count).
  const double* detune = nullptr;  // cycles per sample
  const double* gainL = nullptr;
  const double* gainR = nullptr;
  // Phase increment of oscillator k at frame i: increment[k][i].
  alignas(64) double increment[3][MaxFrames];
  // Noise draws of frame i: noise[i x (noiseCount x count) + j x noiseCount + rank].
  const uint16_t* noise = nullptr;

  // In and out: phases_[k][j] of the voice, advanced by `frames` frames.
  std::array<std::array<double, MaxCopies>, 3>* phases = nullptr;

  // Outputs: the left and right unison sums of each frame, not yet divided by the count.
  alignas(64) float sumL[MaxFrames];
  alignas(64) float sumR[MaxFrames];
};

namespace unison_detail {
// A lane's double as its bits: int64_t for one lane, the mask vector otherwise.
template <typename L>
struct LaneBits {
  using Type = typename L::Mask;
};
template <>
struct LaneBits<ScalarLanes> {
  using Type = int64_t;
};
}  // namespace unison_detail

// float(v / 3) (a float's value) for any double v, by a product where that
// gives the same float. p = v x double(1/3) is within 3 units in the last
// place (of a double) of the quotient's double: double(1/3) and the product
// each round by at most 2^-53 relatively, the quotient by half a unit. A
// double rounds to float by its 29 low bits alone, against the half-way
// pattern 1 << 28 (ties to even), so two doubles that close round to the same
// float unless they straddle a half-way point, which needs p within 3 units
// of one. Such p, results below float's normal range (a subnormal float
// rounds at another bit) and p beyond float's range or not a number take the
// division. Half-way points are 1 in 2^28 of the doubles: the division is
// rare, and a vector takes it for all its lanes.
template <typename L>
SONGPLAYER_LANE typename L::Doubles thirdRoundedToFloat(typename L::Doubles v) {
  using Doubles = typename L::Doubles;
  using Bits = typename unison_detail::LaneBits<L>::Type;
  constexpr int64_t DroppedBits = (int64_t(1) << 29) - 1;  // a double's bits below a float's last
  constexpr int64_t HalfWay = int64_t(1) << 28;
  constexpr int64_t Margin = 8;  // units in the last place, more than the 3 needed
  constexpr int64_t MagnitudeBits = INT64_MAX;
  constexpr double SmallestNormalResult = 0x1p-125;  // twice float's smallest normal: p may be below the quotient
  constexpr double LargestResult = 0x1p127;
  const Doubles p = v * (1.0 / 3.0);
  const Bits bits = std::bit_cast<Bits>(p);
  const Bits fromHalfWay = (bits & DroppedBits) - HalfWay;
  const Doubles magnitude = std::bit_cast<Doubles>(bits & MagnitudeBits);
  const auto nearHalfWay = (fromHalfWay >= -Margin) & (fromHalfWay <= Margin);
  const auto belowNormal = (magnitude < SmallestNormalResult) & (magnitude != 0.0);
  const auto beyondRange = (magnitude >= LargestResult) | (magnitude != magnitude);
  if (L::any(nearHalfWay | belowNormal | beyondRange)) [[unlikely]]
    return L::roundToFloat(v / 3.0);
  return L::roundToFloat(p);
}

// One unison copy's part of a frame's sums: x = float(mix / 3) from the
// copy's oscillators' sum `mix`, then sumL = float(x gainL + sumL) and sumR
// likewise (floats' values), copy after copy.
template <typename L>
SONGPLAYER_LANE void addUnisonCopy(typename L::Doubles mix, double gainL, double gainR, typename L::Doubles& sumL,
                                   typename L::Doubles& sumR) {
  const typename L::Doubles x = thirdRoundedToFloat<L>(mix);
  sumL = L::roundToFloat(x * gainL + sumL);
  sumR = L::roundToFloat(x * gainR + sumR);
}

// Renders the copies of `chunk`: per frame, per copy ((v1 + v2) + v3) / 3
// rounded, summed left and right copy by copy (addUnisonCopy); the phases
// advance. The phase chains one copy per lane, the waveforms and sums one
// frame per lane.
void mixUnison(UnisonChunk& chunk);

}  // namespace sp
