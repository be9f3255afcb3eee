#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "dsp/comb.h"
#include "dsp/lanes/reverb_run.h"
#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Reverb (type 16): eight parallel comb lines shared by both channels, their
// summed output mixed with the dry input. Bytes: dry, wet (levels /255),
// feedback (0.73 .. about 0.979), blend (comb output blend /255), reserved.
class Reverb final : public Machine {
 public:
  enum Param { Dry, Wet, Feedback, Blend, Reserved4, ParamCount };

  // Copies the record's parameter rows (bytes start at 0) and allocates the
  // eight combs, cleared. Throws std::bad_alloc when memory runs out.
  explicit Reverb(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Processes `frames` interleaved frames in place. A quiet not-a-number input
  // sample is first replaced by 0 in the buffer (infinities and signalling
  // not-a-numbers are not). Returns true.
  // The eight combs run over up to 558 frames at a time (reverb_run.h); frame
  // by frame once an input was beyond the runs' range.
  bool work(float* buffer, int frames) override;

  // The same, frame by frame, every step in the order of its definition: the
  // reference the run form is checked against.
  bool workPlain(float* buffer, int frames);
  void exchangeState(StateArchive& archive) override;

  const Comb& comb(int index) const { return combs_[size_t(index)]; }

 private:
  // The block's factors from the current bytes, rounded.
  ReverbFactors factors() const;

  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
  std::vector<Comb> combs_;
  // Whether every input so far was within the runs' range (reverb_run.h).
  bool runsSafe_ = true;
};

}  // namespace sp
