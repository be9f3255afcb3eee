#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// A distortion machine without memory (Clipper, RatioShaper, Foldback): the
// common row step on its parameter bytes, and a work() that passes every
// sample, taken relative to the amplitude, through the curve its current
// bytes set. `Curve` names its bytes in an enum Param ending in ParamCount, is
// made from the current bytes (std::array<uint8_t, ParamCount>) once per
// work() call, and maps a sample to its shaped value (float to float).
template <typename Curve>
class SampleShaper final : public Machine {
 public:
  using Param = typename Curve::Param;
  static constexpr int ParamCount = Curve::ParamCount;

  // Copies the record's parameter rows; the bytes start at 0.
  explicit SampleShaper(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.rows()) {}

  // Applies the next row (bytes only).
  void tick() override { applyRow(rows_.next(), params_); }
  void exchangeState(StateArchive& archive) override { archive.fields(rows_, params_); }

  // Shapes the 2 x `frames` samples of `buffer` in place: x = sample /
  // amplitude, rounded, through the curve, times the amplitude, rounded
  // (amplitude 1.0 from the engine). Returns 1.
  //
  // At amplitude 1 (the engine's) the division and product are left out:
  // they give every sample back unchanged but for a signalling
  // not-a-number, which they quiet, and every curve quiets its input anyway
  // (its first use of the sample widens it to double, or it takes its
  // magnitude and then does), never returning a signalling one.
  int work(float* buffer, int frames, float amplitude) override {
    if (amplitude != 1.0f) return workPlain(buffer, frames, amplitude);
    const Curve curve(params_);
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = curve(buffer[i]);
    return 1;
  }

  // The same, with the division and product at every amplitude: the
  // reference work() is checked against. Returns 1.
  int workPlain(float* buffer, int frames, float amplitude) {
    const Curve curve(params_);
    const double a = double(amplitude);
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = float(double(curve(float(double(buffer[i]) / a))) * a);
    return 1;
  }

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
};

}  // namespace sp
