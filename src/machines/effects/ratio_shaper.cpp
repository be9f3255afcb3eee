#include "machines/effects/ratio_shaper.h"

#include <cmath>


namespace sp {

RatioShaper::RatioShaper(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {}

void RatioShaper::tick() {
  applyRow(rows_.next(), params_);
}

int RatioShaper::work(float* buffer, int frames, float amplitude) {
  const float threshold = float(double(params_[Threshold]) / 255.0);
  // Ratio 0 would divide the excess by zero; it is taken as 1 (a plain gain).
  const double ratio = params_[Ratio] == 0 ? 1.0 : double(params_[Ratio]);
  const float gain = float(double(params_[Gain]) / 255.0 * 20.0);  // 0 .. about 19.92
  const double a = amplitude;
  for (int i = 0; i < 2 * frames; ++i) {
    const float x = float(double(buffer[i]) / a);
    float m = std::fabs(x);
    if (m > threshold) m = float(double(threshold) + (double(m) - double(threshold)) / ratio);
    const double sign = x < 0.0f ? -1.0 : 1.0;
    const float y = float(double(m) * double(gain) * sign);
    buffer[i] = float(double(y) * a);
  }
  return 1;
}

}  // namespace sp
