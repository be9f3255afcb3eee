#pragma once
#include <array>
#include <cstdint>

#include "dsp/state_variable_filter.h"
#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Stereo state-variable filter (type 4): one filter per channel with shared
// coefficients and one output selector (mode 0 input, 1 low-pass, 2 high-pass,
// 3 band-pass, 4 notch; above 4 acts as 0).
class StereoFilter final : public Machine {
 public:
  enum Param { Mode, Cutoff, Resonance, ParamCount };

  // Copies the record's parameter rows; bytes and coefficients start at 0.
  explicit StereoFilter(const MachineRecord& record);

  // Applies the next row; a row carrying cutoff or resonance recomputes the
  // coefficients (frequency cutoff x 44100/255, resonance/255).
  void tick() override;

  // Filters `frames` interleaved frames in place, left then right per frame.
  // Returns true.
  bool work(float* buffer, int frames) override;
  // The same, frame after frame through StateVariableFilter::process: the
  // reference work() is checked against. Returns true.
  bool workPlain(float* buffer, int frames);
  void exchangeState(StateArchive& archive) override { archive.fields(rows_, params_, filterLeft_, filterRight_); }

  const StateVariableFilter& filterLeft() const { return filterLeft_; }
  const StateVariableFilter& filterRight() const { return filterRight_; }

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
  StateVariableFilter filterLeft_;
  StateVariableFilter filterRight_;
};

}  // namespace sp
