#include "dsp/pcm16.h"

#include <cmath>

namespace sp {

int16_t convertToPcm16(float sample, int masterVolume) {
  const double v = double(masterVolume) * double(sample) * 127.0;
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return int16_t(std::nearbyint(v));
}

}  // namespace sp
