#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Foldback distortion (type 15): amplifies every sample by drive/2.55 + 1 and
// folds the part beyond +-threshold/255 back below it, the excess scaled by
// fold/255 before and after the fold. No memory.
class Foldback final : public Machine {
 public:
  enum Param { Drive, Threshold, Fold, ParamCount };

  // Copies the record's parameter rows; the bytes start at 0.
  explicit Foldback(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Shapes the 2 x `frames` samples of `buffer` in place, each relative to
  // `amplitude` (1.0 from the engine). A threshold byte of 0 makes every
  // sample 0 x amplitude. Returns 1.
  int work(float* buffer, int frames, float amplitude) override;

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
};

}  // namespace sp
