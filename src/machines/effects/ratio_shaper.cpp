#include "machines/effects/ratio_shaper.h"

namespace sp {

RatioCurve::RatioCurve(const std::array<uint8_t, ParamCount>& params)
    : threshold_(float(double(params[Threshold]) / 255.0)),
      // Ratio 0 would divide the excess by zero; it is taken as 1 (a plain gain).
      ratio_(params[Ratio] == 0 ? 1.0 : double(params[Ratio])),
      gain_(float(double(params[Gain]) / 255.0 * 20.0)) {}

}  // namespace sp
