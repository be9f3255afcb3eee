#include "machines/effects/clipper.h"


namespace sp {

Clipper::Clipper(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {}

void Clipper::tick() {
  applyRow(rows_.next(), params_);
}

int Clipper::work(float* buffer, int frames, float amplitude) {
  const float gain = float(double(params_[Gain]) / 25.5 + 1.0);  // 1 .. about 10.96
  const float level = float(double(params_[Level]) / 255.0);     // 0 .. about 0.996
  const double a = amplitude;
  for (int i = 0; i < 2 * frames; ++i) {
    float x = float(double(buffer[i]) / a);
    x = float(double(x) * double(gain));
    // Strict tests: a sample at exactly +-level stays, not-a-number passes.
    if (x > level) x = level;
    if (x < -level) x = -level;
    buffer[i] = float(double(x) * a);
  }
  return 1;
}

}  // namespace sp
