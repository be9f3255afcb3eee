#include "machines/effects/stereo_filter.h"

#include "dsp/sample_rate.h"

namespace sp {

namespace {

// Hz per step of the cutoff byte: 44100 / 255 = 172.94117647058823.
constexpr double CutoffHzPerStep = double(SampleRate) / 255.0;

}  // namespace

StereoFilter::StereoFilter(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {}

void StereoFilter::tick() {
  const auto row = rows_.next();
  if (row.empty()) return;
  applyRow(row, params_);
  if (row[Cutoff] == KeepByte && row[Resonance] == KeepByte) return;
  const float frequency = float(double(params_[Cutoff]) * CutoffHzPerStep);
  const float resonance = float(double(params_[Resonance]) / 255.0);
  filterLeft_.setCoefficients(frequency, resonance);
  filterRight_.copyCoefficients(filterLeft_);
}

bool StereoFilter::work(float* buffer, int frames) {
  // Selectors above 4 are not filter outputs: such a mode passes the input.
  const int mode = params_[Mode] <= SvfOutput::Notch ? int(params_[Mode]) : int(SvfOutput::Input);
  if (mode == SvfOutput::Input) return true;
  // Both filters' values in registers for the block: the two channels'
  // chains run side by side.
  SvfValues left = filterLeft_.values();
  SvfValues right = filterRight_.values();
  // A not-a-number in the input or a state: frame after frame.
  if (!svfRunnable(left, buffer, 2 * size_t(frames)) || !svfRunnable(right, nullptr, 0)) return workPlain(buffer, frames);
  for (int f = 0; f < frames; ++f) {
    buffer[2 * f] = svfStep(left, buffer[2 * f], mode);
    buffer[2 * f + 1] = svfStep(right, buffer[2 * f + 1], mode);
  }
  filterLeft_.setStates(left);
  filterRight_.setStates(right);
  return true;
}

bool StereoFilter::workPlain(float* buffer, int frames) {
  const int mode = params_[Mode] <= SvfOutput::Notch ? int(params_[Mode]) : int(SvfOutput::Input);
  if (mode == SvfOutput::Input) return true;
  for (int f = 0; f < frames; ++f) {
    buffer[2 * f] = filterLeft_.process(buffer[2 * f], mode);
    buffer[2 * f + 1] = filterRight_.process(buffer[2 * f + 1], mode);
  }
  return true;
}

}  // namespace sp
