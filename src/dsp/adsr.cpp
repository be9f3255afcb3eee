#include "dsp/adsr.h"

namespace sp {

float Adsr::next() {
  const int c = counter;
  if (released) {
    if (c > releaseTime) return 0.0f;
    // c / releaseTime with c = 0 counts as 0, so a zero-length release yields
    // the held level once and is finished after it.
    const double fraction = c == 0 ? 0.0 : double(c) / double(releaseTime);
    counter = c + 1;
    return float((1.0 - fraction) * double(level));
  }
  const int a = attackTime;
  const int ad = attackTime + decayTime;
  const double s = double(sustainLevel);
  double x;
  if (c < a) x = double(c) / double(a);
  else if (c < ad) x = (1.0 - double(c - a) / double(decayTime)) * (1.0 - s) + s;
  else x = s;
  level = float(x);
  counter = c + 1;
  if (counter > ad + sustainTime) {  // the sustain has run out: release from the next sample
    counter = 0;
    released = true;
  }
  return level;
}

void Adsr::nextRun(float* out, int frames) {
  int i = 0;
  while (i < frames) {
    const int c = counter;
    const int left = frames - i;
    float* o = out + i;
    if (released) {
      if (c > releaseTime) {
        for (int k = 0; k < left; ++k) o[k] = 0.0f;
        return;
      }
      // Up to the release's last sample (c = releaseTime).
      const int m = left < releaseTime - c + 1 ? left : releaseTime - c + 1;
      const double held = double(level);
      const double length = double(releaseTime);
      for (int k = 0; k < m; ++k) {
        const int ck = c + k;
        const double fraction = ck == 0 ? 0.0 : double(ck) / length;
        o[k] = float((1.0 - fraction) * held);
      }
      counter = c + m;
      i += m;
      continue;
    }
    const int a = attackTime;
    const int ad = attackTime + decayTime;
    const int end = ad + sustainTime;
    const double s = double(sustainLevel);
    int m;
    if (c < a) {
      // Attack up to its last sample; the sustain cannot run out within it.
      m = left < a - c ? left : a - c;
      const double length = double(a);
      for (int k = 0; k < m; ++k) o[k] = float(double(c + k) / length);
    } else if (c < ad) {
      m = left < ad - c ? left : ad - c;
      const double length = double(decayTime);
      for (int k = 0; k < m; ++k) o[k] = float((1.0 - double(c + k - a) / length) * (1.0 - s) + s);
    } else {
      // Sustain: the sample after which the counter passes `end` releases.
      const int toRelease = c <= end ? end - c + 1 : 1;
      m = left < toRelease ? left : toRelease;
      const float held = float(s);
      for (int k = 0; k < m; ++k) o[k] = held;
      if (m == toRelease) {
        level = held;
        counter = 0;
        released = true;
        i += m;
        continue;
      }
    }
    level = o[m - 1];
    counter = c + m;
    i += m;
  }
}

}  // namespace sp
