#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Static compressor curve (type 6) on every sample's magnitude: the part above
// threshold/255 is divided by the ratio byte, then the output gain
// gain/255 x 20 is applied. No envelope follower, no memory.
class RatioShaper final : public Machine {
 public:
  enum Param { Threshold, Ratio, Gain, ParamCount };

  // Copies the record's parameter rows; the bytes start at 0.
  explicit RatioShaper(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Shapes the 2 x `frames` samples of `buffer` in place, each relative to
  // `amplitude` (1.0 from the engine). A ratio byte of 0 acts as 1. Returns 1.
  int work(float* buffer, int frames, float amplitude) override;

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
};

}  // namespace sp
