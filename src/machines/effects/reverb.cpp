#include "machines/effects/reverb.h"

#include <bit>

#include "dsp/tables.h"
#include "machines/effects/reverb_run.h"

namespace sp {
namespace {

// Quiet not-a-numbers (either sign) become 0; the bit pattern decides, so
// infinities and signalling not-a-numbers pass.
inline float guardQuietNan(float x) { return (std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu) >= 0x7FC00000u ? 0.0f : x; }

}  // namespace

Reverb::Reverb(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {
  combs_.reserve(CombLengths.size());
  for (int length : CombLengths) combs_.emplace_back(length);
}

void Reverb::tick() { applyRow(rows_.next(), params_); }

ReverbFactors Reverb::factors() const {
  ReverbFactors f;
  f.dry = double(float(double(params_[Dry]) / 255.0));
  f.wet = double(float(double(params_[Wet]) / 255.0));
  f.feedback = double(float(double(params_[Feedback]) / 255.0 * 0.25 + double(0.73f)));
  f.blend = double(float(double(params_[Blend]) / 255.0));
  f.keep = 1.0 - f.blend;
  return f;
}

int Reverb::work(float* buffer, int frames, float) {
  const ReverbFactors f = factors();
  for (int start = 0; start < frames; start += ReverbRunFrames) {
    const int n = frames - start < ReverbRunFrames ? frames - start : ReverbRunFrames;
    // Once an input has been out of the runs' range, the combs may hold
    // infinities or not-a-numbers: the frame-by-frame form from then on.
    if (runsSafe_ && reverbRun(combs_.data(), buffer + 2 * start, n, f)) continue;
    runsSafe_ = false;
    workPlain(buffer + 2 * start, n);
  }
  return 1;
}

int Reverb::workPlain(float* buffer, int frames) {
  const ReverbFactors r = factors();
  const double dry = r.dry, wet = r.wet, feedback = r.feedback, blend = r.blend, keep = r.keep;
  Comb* combs = combs_.data();
  for (int f = 0; f < frames; ++f) {
    const float left = buffer[2 * f] = guardQuietNan(buffer[2 * f]);
    const float right = buffer[2 * f + 1] = guardQuietNan(buffer[2 * f + 1]);
    float sumLeft = 0.0f;
    float sumRight = 0.0f;
    for (size_t j = 0; j < CombLengths.size(); ++j) {
      const float yl = combs[j].process(left, keep, blend, feedback);
      sumLeft = float(double(yl) + double(sumLeft));
      const float yr = combs[j].process(right, keep, blend, feedback);
      sumRight = float(double(yr) + double(sumRight));
    }
    buffer[2 * f] = float(double(left) * dry + wet * double(float(double(sumLeft) + DenormalOffset)));
    buffer[2 * f + 1] = float(double(right) * dry + wet * double(float(double(sumRight) + DenormalOffset)));
  }
  return 1;
}

}  // namespace sp
