#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Hard clipper (type 2): amplifies every sample by gain/25.5 + 1 and clips it
// at +-level/255. No memory from one sample to the next.
class Clipper final : public Machine {
 public:
  enum Param { Gain, Level, ParamCount };

  // Copies the record's parameter rows; the bytes start at 0.
  explicit Clipper(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Shapes the 2 x `frames` samples of `buffer` in place, each relative to
  // `amplitude` (1.0 from the engine). Returns 1.
  int work(float* buffer, int frames, float amplitude) override;

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
};

}  // namespace sp
