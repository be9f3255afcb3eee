#include "machines/effects/filter_chain.h"

#include "dsp/sample_rate.h"

namespace sp {
namespace {

// Filter outputs per stage: blended (mix <= 128) and boosted (mix > 128).
constexpr std::array<int, 3> BlendOutput = {SvfOutput::HighPass, SvfOutput::Notch, SvfOutput::LowPass};
constexpr std::array<int, 3> BoostOutput = {SvfOutput::LowPass, SvfOutput::BandPass, SvfOutput::HighPass};

// One stage's per-call settings, from its mix byte.
struct Stage {
  bool boost;
  int output;
  double fade;  // mix/128 (blend)
  double gain;  // (mix - 128)/127 x 20, rounded (boost)
};

Stage stageFor(int stage, int mix) {
  if (mix <= 128) return {false, BlendOutput[size_t(stage)], double(mix) * 0.0078125, 0.0};
  return {true, BoostOutput[size_t(stage)], 0.0, double(float(double(mix - 128) / 127.0 * 20.0))};
}

inline float mixStage(const Stage& s, float x, float y) {
  if (!s.boost) return float(double(y) + (double(x) - double(y)) * s.fade);
  return float(double(y) * s.gain + double(x));
}

inline float runStage(StateVariableFilter& filter, const Stage& s, float x) {
  // The filter steps in every case, even at mix 128.
  return mixStage(s, x, filter.process(x, s.output));
}

}  // namespace

FilterChain::FilterChain(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {}

void FilterChain::tick() {
  const auto row = rows_.next();
  if (row.empty()) return;
  applyRow(row, params_);
  if (row[Frequency1] != KeepByte || row[Resonance1] != KeepByte)
    filters_[0].setCoefficients(float(2 * params_[Frequency1]), float(double(params_[Resonance1]) / 255.0));
  if (row[Frequency2] != KeepByte || row[Resonance2] != KeepByte)
    filters_[1].setCoefficients(float(double(params_[Frequency2]) / 255.0 * double(SampleRate)),
                                float(double(params_[Resonance2]) / 255.0));
  if (row[Frequency3] != KeepByte || row[Resonance3] != KeepByte)
    filters_[2].setCoefficients(float(double(params_[Frequency3]) / 255.0 * double(SampleRate)),
                                float(double(params_[Resonance3]) / 255.0));
}

bool FilterChain::work(float* buffer, int frames) {
  const Stage s1 = stageFor(0, params_[Mix1]);
  const Stage s2 = stageFor(1, params_[Mix2]);
  const Stage s3 = stageFor(2, params_[Mix3]);
  // The three filters' values in registers for the whole block: the stages
  // of successive samples overlap, each filter's own chain stays in order.
  SvfValues v1 = filters_[0].values();
  SvfValues v2 = filters_[1].values();
  SvfValues v3 = filters_[2].values();
  // A not-a-number in the input or a state: sample after sample (only a
  // not-a-number coming in can differ from the ones the stages make, so
  // the later stages need no look).
  const size_t count = 2 * size_t(frames);
  if (!svfRunnable(v1, buffer, count) || !svfRunnable(v2, nullptr, 0) || !svfRunnable(v3, nullptr, 0))
    return workPlain(buffer, frames);
  for (int i = 0; i < 2 * frames; ++i) {
    const float x = buffer[i];
    const float y1 = mixStage(s1, x, svfStep(v1, x, s1.output));
    const float y2 = mixStage(s2, y1, svfStep(v2, y1, s2.output));
    buffer[i] = mixStage(s3, y2, svfStep(v3, y2, s3.output));
  }
  filters_[0].setStates(v1);
  filters_[1].setStates(v2);
  filters_[2].setStates(v3);
  return true;
}

bool FilterChain::workPlain(float* buffer, int frames) {
  const Stage s1 = stageFor(0, params_[Mix1]);
  const Stage s2 = stageFor(1, params_[Mix2]);
  const Stage s3 = stageFor(2, params_[Mix3]);
  for (int i = 0; i < 2 * frames; ++i) {
    float x = runStage(filters_[0], s1, buffer[i]);
    x = runStage(filters_[1], s2, x);
    buffer[i] = runStage(filters_[2], s3, x);
  }
  return true;
}

}  // namespace sp
