#pragma once
#include <cstdint>

namespace sp {

// Float sample to 16-bit at a master volume byte: volume x sample x 127,
// rounded to nearest (ties to even), saturated; not-a-number gives 0.
int16_t convertToPcm16(float sample, int masterVolume);

// True when convertToPcm16 saturates `sample`: its value lies beyond the
// 16-bit range, and the sample clips.
bool clipsInPcm16(float sample, int masterVolume);

}  // namespace sp
