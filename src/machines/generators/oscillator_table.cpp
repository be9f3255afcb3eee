/*
 * Maps a waveform byte to one sample at phase p. Noise ignores p and draws one random number,
 * while silence and unknown bytes give 0.
 */
#include "machines/generators/oscillator_table.h"

#include "dsp/random.h"

namespace sp {

float oscillatorTable(int wave, double p, Random& random) {
  switch (wave) {
    case OscSine: return oscSine(p);
    case OscSaw: return oscSaw(p);
    case OscSquare: return oscSquare(p);
    case OscNoise: return oscNoise(random.next());
    case OscTriangle: return oscTriangle(p);
    default: return 0.0f;
  }
}

}  // namespace sp
