/*
 * Runs the reverb's eight combs over each block: in runs of up to ReverbRunFrames frames through
 * the vector form while every input so far stayed in range, and frame by frame through workPlain
 * after the first run that refused. Both forms take their factors from factors(), which reads the
 * bytes tick() last applied.
 */
#include "machines/effects/reverb.h"

#include "dsp/lanes/reverb_run.h"
#include "dsp/tables.h"

namespace sp {
Reverb::Reverb(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {
  // Reserving first means the vector never reallocates, so no comb is moved while the others are
  // built.
  combs_.reserve(CombLengths.size());
  for (int length : CombLengths) combs_.emplace_back(length);
}

void Reverb::exchangeState(StateArchive& archive) {
  archive.fields(rows_, params_);
  for (Comb& comb : combs_) archive.field(comb);
  // runsSafe_ is saved too, so a loaded reverb whose combs may hold infinities stays frame by
  // frame.
  archive.field(runsSafe_);
}

void Reverb::tick() { applyRow(rows_.next(), params_); }

ReverbFactors Reverb::factors() const {
  ReverbFactors f;
  f.dry = double(float(double(params_[Dry]) / 255.0));
  f.wet = double(float(double(params_[Wet]) / 255.0));
  // Byte 0 gives about 0.73; byte 255 gives 0.25 + 0.73, about 0.98.
  f.feedback = double(float(double(params_[Feedback]) / 255.0 * 0.25 + double(0.73f)));
  f.blend = double(float(double(params_[Blend]) / 255.0));
  f.keep = 1.0 - f.blend;
  return f;
}

bool Reverb::work(float* buffer, int frames) {
  const ReverbFactors f = factors();
  for (int start = 0; start < frames; start += ReverbRunFrames) {
    // Example: 1200 frames go as runs of 558, 558 and 84.
    const int n = frames - start < ReverbRunFrames ? frames - start : ReverbRunFrames;
    // Once an input has been out of the runs' range, the combs may hold
    // infinities or not-a-numbers: the frame-by-frame form from then on.
    if (runsSafe_ && reverbRun(combs_.data(), buffer + 2 * start, n, f)) continue;
    // Once false it stays false. The refused run left buffer and combs untouched, so workPlain
    // redoes those same frames.
    runsSafe_ = false;
    workPlain(buffer + 2 * start, n);
  }
  return true;
}

bool Reverb::workPlain(float* buffer, int frames) {
  const ReverbFactors r = factors();
  const double feedback = r.feedback, blend = r.blend, keep = r.keep;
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
    buffer[2 * f] = float(reverbOutput<ScalarLanes>(double(left), double(sumLeft), r));
    buffer[2 * f + 1] = float(reverbOutput<ScalarLanes>(double(right), double(sumRight), r));
  }
  return true;
}

}  // namespace sp
