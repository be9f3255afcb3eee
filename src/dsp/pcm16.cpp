#include "dsp/pcm16.h"

#include <cmath>

namespace sp {

namespace {

// The sample at a master volume, in 16-bit units.
double pcm16Value(float sample, int masterVolume) { return double(masterVolume) * double(sample) * 127.0; }

}  // namespace

bool clipsInPcm16(float sample, int masterVolume) {
  const double v = pcm16Value(sample, masterVolume);
  return v > 32767.0 || v < -32768.0;
}

int16_t convertToPcm16(float sample, int masterVolume) {
  const double v = pcm16Value(sample, masterVolume);
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return int16_t(std::nearbyint(v));
}

}  // namespace sp
