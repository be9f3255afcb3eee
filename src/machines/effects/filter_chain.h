#pragma once
#include <array>
#include <cstdint>

#include "dsp/state_variable_filter.h"
#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Three state-variable filter stages in series (type 9). Each stage either
// cross-fades its filtered signal with its input (mix 0..128) or adds a
// boosted filter output to it (mix 129..254). Left and right samples pass the
// same three filter states alternately; there is no per-channel state.
class FilterChain final : public Machine {
 public:
  enum Param { Mix1, Mix2, Mix3, Frequency1, Resonance1, Frequency2, Resonance2, Frequency3, Resonance3, ParamCount };

  // Copies the record's parameter rows; bytes and coefficients start at 0.
  explicit FilterChain(const MachineRecord& record);

  // Applies the next row; each stage whose frequency or resonance byte the
  // row carried recomputes its coefficients (stage 1 frequency 2 x byte, 0..508;
  // stages 2 and 3 byte/255 x 44100; resonance byte/255).
  void tick() override;

  // Runs the 2 x `frames` interleaved samples, as one sequence, through the
  // stages in place. Returns true.
  bool work(float* buffer, int frames) override;
  // The same, sample after sample through StateVariableFilter::process: the
  // reference work() is checked against. Returns true.
  bool workPlain(float* buffer, int frames);
  void exchangeState(StateArchive& archive) override { archive.fields(rows_, params_, filters_); }

  const StateVariableFilter& filter(int stage) const { return filters_[size_t(stage)]; }

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
  std::array<StateVariableFilter, 3> filters_;
};

}  // namespace sp
