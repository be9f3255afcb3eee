/*
 * Derives the foldback curve's drive, threshold, fold and period from the bytes once per block; a
 * threshold byte of 0 marks it collapsed.
 */
#include "machines/effects/foldback.h"

namespace sp {

FoldCurve::FoldCurve(const std::array<uint8_t, ParamCount>& params)
    : collapsed_(params[Threshold] == 0),
      drive_(float(double(params[Drive]) / double(2.55f) + 1.0)),
      threshold_(float(double(params[Threshold]) / 255.0)),
      fold_(float(double(params[Fold]) / 255.0)),
      period_(float(2.0 * double(threshold_))) {}

}  // namespace sp
