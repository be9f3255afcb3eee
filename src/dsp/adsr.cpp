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
  if (c < a)
    x = double(c) / double(a);
  else if (c < ad)
    x = (1.0 - double(c - a) / double(decayTime)) * (1.0 - s) + s;
  else
    x = s;
  level = float(x);
  counter = c + 1;
  if (counter > ad + sustainTime) {  // the sustain has run out: release from the next sample
    counter = 0;
    released = true;
  }
  return level;
}

}  // namespace sp
