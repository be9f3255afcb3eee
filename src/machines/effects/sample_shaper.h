#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// A distortion machine without memory (Clipper, RatioShaper, Foldback): the
// common row step on its parameter bytes, and a work() that passes every
// sample through the curve its current bytes set. `Curve` names its bytes in
// an enum Param ending in ParamCount, is made from the current bytes
// (std::array<uint8_t, ParamCount>) once per work() call, and maps a sample
// to its shaped value (float to float).
template <typename Curve>
class SampleShaper final : public Machine {
 public:
  using Param = typename Curve::Param;
  using ShapeCurve = Curve;
  static constexpr int ParamCount = Curve::ParamCount;

  // Copies the record's parameter rows; the bytes start at 0.
  explicit SampleShaper(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.rows()) {}

  // Applies the next row (bytes only).
  void tick() override { applyRow(rows_.next(), params_); }
  void exchangeState(StateArchive& archive) override { archive.fields(rows_, params_); }

  // Shapes the 2 x `frames` samples of `buffer` in place through the curve.
  // Returns true.
  bool work(float* buffer, int frames) override {
    const Curve curve(params_);
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = curve(buffer[i]);
    return true;
  }

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
};

}  // namespace sp
