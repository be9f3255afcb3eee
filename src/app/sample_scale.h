#pragma once
#include <cstdint>

namespace sp {

// The samples of the other output formats, on the scale of the 16-bit
// conversion (convertToPcm16): a float sample x at master volume byte v
// (0..254) is worth v x x x 127 16-bit units, computed in double precision.

// 24-bit: 256 x the 16-bit value before rounding (v x x x 127 x 256),
// rounded to nearest (ties to even), saturated to -8388608..8388607; not a
// number gives 0.
int32_t convertToPcm24(float sample, int masterVolume);

// 32-bit float: the 16-bit value before rounding divided by 32768, rounded
// to float, so that 1.0 is 16-bit full scale; nothing is clipped. Not a
// number gives 0.
float convertToFullScaleFloat(float sample, int masterVolume);

// The amplitude factor of a gain in decibels: 10^(dB / 20); exactly 1 for 0 dB.
double gainFactor(double decibels);

// Applies `factor` to `count` samples in place: each becomes
// float(double(x) x factor). A factor of 1 changes no bit.
void applyGain(float* samples, int count, double factor);

}  // namespace sp
