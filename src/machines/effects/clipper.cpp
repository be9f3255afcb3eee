/*
 * Builds the hard clipper's gain and level from its two bytes.
 */
#include "machines/effects/clipper.h"

namespace sp {

ClipCurve::ClipCurve(const std::array<uint8_t, ParamCount>& params)
    : gain_(float(double(params[Gain]) / 25.5 + 1.0)), level_(float(double(params[Level]) / 255.0)) {}

}  // namespace sp
