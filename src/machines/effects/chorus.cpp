#include "machines/effects/chorus.h"

#include <algorithm>

#include "dsp/lanes/sine_lanes.h"
#include "dsp/round_to_even.h"
#include "dsp/tables.h"

namespace sp {

Chorus::Chorus(const MachineRecord& record)
    : rows_(record.rowCount, ParamCount, record.data), history_(size_t(RingFrames), 0.0f) {
  ParamRows scan = rows_;
  std::array<uint8_t, ParamCount> params{};
  for (int r = 0; r < rows_.rowCount(); ++r) {
    applyRow(scan.next(), params);
    if (params[Depth] < DeepDepth) lastShallowRow_ = r;
  }
}

void Chorus::exchangeState(StateArchive& archive) {
  archive.fields(rows_, params_);
  archive.bounded(writePosition_, 0, RingFrames - 1);
  archive.field(frameCounter_);
  bool wholeRing = params_[Depth] < DeepDepth || rows_.cursor() <= lastShallowRow_;
  archive.choice(wholeRing);
  const std::span<float> ring(history_);
  if (wholeRing) {
    archive.values(ring);
    return;
  }
  // The reach in ring order: the frames before the write position, wrapping.
  const int start = writePosition_ - ReachFrames;
  if (start >= 0) {
    archive.values(ring.subspan(size_t(start), ReachFrames));
  } else {
    archive.values(ring.last(size_t(-start)));
    archive.values(ring.first(size_t(writePosition_)));
  }
  if (archive.loading() && !archive.failed()) {
    // The rest: from the write position up to the reach's start.
    const int end = start >= 0 ? start : start + RingFrames;
    if (end >= writePosition_) {
      std::fill(ring.begin() + writePosition_, ring.begin() + end, 0.0f);
    } else {
      std::fill(ring.begin() + writePosition_, ring.end(), 0.0f);
      std::fill(ring.begin(), ring.begin() + end, 0.0f);
    }
  }
}

void Chorus::tick() { applyRow(rows_.next(), params_); }

bool Chorus::work(float* buffer, int frames) {
  // Oscillator step in radians per frame.
  const double omega = double(float(double(params_[Rate]) / 25.5 * 2.0 * Pi / double(SampleRate)));
  const double depth = params_[Depth];
  const int mode = params_[Mode];
  const double ring = RingFrames;
  // The oscillator's sines of a run of frames at once, in vector lanes.
  constexpr int SineRun = 64;
  alignas(64) double phase[SineRun];
  alignas(64) float sine[SineRun];
  for (int f = 0; f < frames; ++f) {
    const int r = f % SineRun;
    if (r == 0) {
      const int n = frames - f < SineRun ? frames - f : SineRun;
      for (int i = 0; i < n; ++i) phase[i] = double(float(double(frameCounter_ + i) * omega));
      sinToFloatLanes(phase, sine, n);
    }
    const float s = sine[r];
    const float delay = float((double(s) + 1.1) * depth);  // 0.1 x depth .. 2.1 x depth samples
    // Rounded, not truncated: frac lies in -0.5..0.5.
    const double frac = double(float(double(delay) - roundToEven(double(delay))));
    const int i1 = int(roundToEven(double(writePosition_) - double(delay) + ring)) % RingFrames;
    const int i2 = int(roundToEven(double(writePosition_) - double(delay) - 1.0 + ring)) % RingFrames;
    // Taps first: the slot at writePosition still holds the sample of one ring ago.
    const float y = float(double(float(double(history_[size_t(i1)]) * (1.0 - frac) + double(history_[size_t(i2)]) * frac)) +
                          DenormalOffset);
    const float left = buffer[2 * f];
    const float right = buffer[2 * f + 1];
    history_[size_t(writePosition_)] = left;  // the right channel never enters the ring
    writePosition_ = (writePosition_ + 1) % RingFrames;
    switch (mode) {
      case ChorusMode::WetOnly:
        buffer[2 * f] = y;
        buffer[2 * f + 1] = y;
        break;
      case ChorusMode::AddWet:
        buffer[2 * f] = float(double(left) + double(y));
        buffer[2 * f + 1] = float(double(right) + double(y));
        break;
      case ChorusMode::SubtractWet:
        buffer[2 * f] = float(double(left) - double(y));
        buffer[2 * f + 1] = float(double(right) - double(y));
        break;
      case ChorusMode::WetMinusDry:
        buffer[2 * f] = float(double(y) - double(left));
        buffer[2 * f + 1] = float(double(y) - double(right));
        break;
      case ChorusMode::RingModulate:
        buffer[2 * f] = float(double(left) * double(y));
        buffer[2 * f + 1] = float(double(y) * double(right));
        break;
      default: break;  // other modes leave the frame as it is
    }
    ++frameCounter_;
  }
  return true;
}

}  // namespace sp
