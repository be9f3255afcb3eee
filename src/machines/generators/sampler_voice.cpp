/*
 * Mixes one sampler voice into an interleaved stereo buffer by reading the slot's decoded samples
 * at the voice's fractional position, blending each sample with the next, scaling by the voice's
 * volume and adding the same value to both channels, frame after frame, while the position moves
 * on by the voice's increment.
 */
#include "machines/generators/sampler_voice.h"

#include <algorithm>
#include <cmath>

namespace sp {

bool renderSamplerVoice(SamplerVoice& voice, const WaveSlot* wave, float* buffer, int frames) {
  if (!wave || !wave->filled) {
    voice.playing = 0;
    return false;
  }
  // With a filled wave and no frames, the voice keeps its state and still counts as having had a
  // wave.
  if (frames <= 0) return true;
  // decodedLength is in bytes, so halving it gives the sample count: 640 bytes give 320 samples,
  // indices 0..319.
  const int64_t count = int64_t(wave->decodedLength / 2);
  const int64_t last = count - 1;
  const int16_t* samples = wave->samples.data();
  // Indices outside the produced samples read 0 (an empty wave has last = -1).
  auto sample = [samples, count](int64_t i) -> double { return i >= 0 && i < count ? double(samples[i]) : 0.0; };
  const float end = float(count);

  float position = voice.position;
  for (int k = 0; k < frames; ++k) {
    // The index is the nearest integer and f is the offset from it: position 2.25 reads i = 2 with
    // f = 0.25.
    const double rounded = std::nearbyint(double(position));
    const int64_t i = int64_t(rounded);
    const float f = float(double(position) - rounded);
    const float a = float(sample(i) / 32767.0);
    // Clamping to last makes the final sample its own neighbour, so the step there is zero.
    const float b = float(sample(std::min(i + 1, last)) / 32767.0);
    float v = float(double(a) + (double(b) - double(a)) * double(f));
    v = float(double(v) * double(voice.volume));
    buffer[2 * k] = float(double(buffer[2 * k]) + double(v));
    buffer[2 * k + 1] = float(double(buffer[2 * k + 1]) + double(v));
    position = float(double(position) + double(voice.increment));
    // The voice stops only once the position exceeds count, so a frame read at exactly count still
    // renders (index count reads 0).
    if (position > end) {
      voice.playing = 0;
      break;
    }
  }
  voice.position = position;
  return true;
}

}  // namespace sp
