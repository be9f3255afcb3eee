#include "dsp/tables.h"

#include <cmath>

#include "dsp/exact_math.h"
#include "dsp/random.h"

namespace sp {

namespace {

void buildWaveTables(Tables& t, Random& random) {
  for (int j = 0; j < WaveTableSize; ++j) {
    const float x = float(double(j) / 2048.0);
    // The sine cycle spans 6.28 radians (single-precision 3.14 times 2).
    const float y = float(double(x) * OscillatorPi * 2.0);
    t.sine[size_t(j)] = sinToFloat(double(y));
  }
  // The draws of the noise row, which nothing reads: the random state after
  // the build depends on them.
  for (int j = 0; j < WaveTableSize; ++j) random.next();
}

void buildEnvelopeCurves(Tables& t) {
  for (int i = 0; i < WaveTableSize; ++i) {
    const float x = float(double(i) / 2048.0);
    const float r1 = float(std::sqrt(double(x)));
    const float s = float(std::sqrt(double(r1)));
    t.rootCurve[i] = uint16_t(std::nearbyint((1.0 - double(s)) * 65535.0));
    const double xd = double(x);
    t.cubicCurve[i] = uint16_t(std::nearbyint((1.0 - xd * xd * xd) * 65535.0));
  }
}

void buildNoiseTable(Tables& t, Random& random) {
  t.noise.assign(NoiseTableSize, 0.0f);
  for (float& v : t.noise) v = random.unit();
}

}  // namespace

Tables buildTables() {
  Tables t;
  Random random(1);
  buildWaveTables(t, random);
  buildEnvelopeCurves(t);
  buildNoiseTable(t, random);
  t.randomStateAfterBuild = random.state();
  return t;
}

const Tables& Tables::shared() {
  static const Tables tables = buildTables();
  return tables;
}

float waveLookup(const Tables& tables, float phase) {
  const float a = float(double(phase) * 2048.0);
  // Round to nearest (ties to even), then wrap as a 32-bit two's-complement
  // index. Floats this large are whole multiples of 2048, which wrap to 0.
  double i = std::nearbyint(double(a));
  uint32_t index = 0;
  if (std::fabs(i) < 9.0e18) {
    index = uint32_t(uint64_t(int64_t(i)));
  } else if (!std::isfinite(i)) {
    i = 0.0;
  } else {
    i = double(a);
  }
  const float f = float(double(a) - i);
  const float* w = tables.sine.data();
  const double c = double(w[index & 2047u]);
  const double n = double(w[(index + 1u) & 2047u]);
  const float v = float(c + (n - c) * double(f));
  return float(double(v) + DenormalOffset);
}

float envelopeBlend(const Tables& tables, uint32_t shape, float time) {
  if (time >= 1.0f) return 0.0f;
  long i = std::lrint(double(time) * 2048.0);
  // Times from 2047.5/2048 up to 1 would round to 2048: they read the last entry.
  if (i > 2047) i = 2047;
  if (i < 0) i = 0;
  const uint32_t cubic = tables.cubicCurve[size_t(i)];
  const uint32_t root = tables.rootCurve[size_t(i)];
  const uint32_t v = ((cubic * (65535u - shape)) >> 16) + ((root * shape) >> 16);
  return float(double(v) / 65535.0);
}

}  // namespace sp
