#include "machines/effects/foldback.h"

#include <cmath>


namespace sp {

Foldback::Foldback(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {}

void Foldback::tick() {
  applyRow(rows_.next(), params_);
}

int Foldback::work(float* buffer, int frames, float amplitude) {
  const double a = amplitude;
  if (params_[Threshold] == 0) {
    // A zero threshold leaves no room below it: the fold collapses to 0.
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = float(0.0 * a);
    return 1;
  }
  const float drive = float(double(params_[Drive]) / double(2.55f) + 1.0);  // 1 .. about 100.6
  const float threshold = float(double(params_[Threshold]) / 255.0);
  const float fold = float(double(params_[Fold]) / 255.0);
  const float period = float(2.0 * double(threshold));

  // Magnitude of a sample whose excess over the threshold is `excess`: the
  // scaled excess wraps every 2 x threshold and is scaled once more.
  auto folded = [&](double excess) {
    const float u = float(excess * double(fold));
    const float r = float(std::fmod(double(u), double(period)));
    const float r2 = float(double(r) * double(fold));
    return threshold > r2 ? float(double(threshold) - double(r2)) : float(double(r2) - double(threshold));
  };

  for (int i = 0; i < 2 * frames; ++i) {
    float x = float(double(buffer[i]) / a);
    x = float(double(x) * double(drive));
    if (x > threshold)
      x = folded(double(x) - double(threshold));
    else if (x < -threshold)
      x = -folded(-double(x) - double(threshold));
    buffer[i] = float(double(x) * a);
  }
  return 1;
}

}  // namespace sp
