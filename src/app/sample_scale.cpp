/*
 * Scales float mix samples into 24-bit integers and full-scale floats on the same scale as the
 * 16-bit conversion, and turns decibel gains into amplitude factors applied in place.
 */
#include "app/sample_scale.h"

#include <cmath>

namespace sp {

namespace {

constexpr double Pcm16PerVolumeUnit = 127.0;
constexpr double Pcm24PerPcm16 = 256.0;
constexpr double Pcm16FullScale = 32768.0;
constexpr double Pcm24Max = 8388607.0;
constexpr double Pcm24Min = -8388608.0;

double pcm16Units(float sample, int masterVolume) { return double(masterVolume) * double(sample) * Pcm16PerVolumeUnit; }

}  // namespace

int32_t convertToPcm24(float sample, int masterVolume) {
  const double v = pcm16Units(sample, masterVolume) * Pcm24PerPcm16;
  if (std::isnan(v)) return 0;
  // Example: sample 0.5 at volume 254 gives 254 x 0.5 x 127 x 256 = 4129024, and sample 1.0 gives
  // 8258048, both inside the 24-bit range.
  if (v >= Pcm24Max) return int32_t(Pcm24Max);
  if (v <= Pcm24Min) return int32_t(Pcm24Min);
  return int32_t(std::nearbyint(v));
}

float convertToFullScaleFloat(float sample, int masterVolume) {
  const double v = pcm16Units(sample, masterVolume) / Pcm16FullScale;
  return std::isnan(v) ? 0.0f : float(v);
}

double gainFactor(double decibels) { return decibels == 0.0 ? 1.0 : std::pow(10.0, decibels / 20.0); }

void applyGain(float* samples, int count, double factor) {
  if (factor == 1.0) return;
  for (int i = 0; i < count; ++i) samples[i] = float(double(samples[i]) * factor);
}

}  // namespace sp
