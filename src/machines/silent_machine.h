#pragma once
#include "engine/machine.h"
#include "engine/param_rows.h"

namespace sp {

// Stand-in for a machine type that is not built yet: consumes its rows and
// renders nothing.
class SilentMachine final : public Machine {
 public:
  SilentMachine(const MachineRecord& record, int rowBytes, size_t rowsOffset = 0);
  void tick() override { rows_.next(); }
  int work(float*, int, float) override { return 0; }

 private:
  ParamRows rows_;
};

}  // namespace sp
