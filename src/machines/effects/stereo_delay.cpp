#include "machines/effects/stereo_delay.h"

#include <algorithm>

#include "dsp/lanes/delay_step.h"
#include "dsp/lanes/finite_check.h"
#include "dsp/tables.h"

namespace sp {
namespace {

using Channel = DelayChannel;

Channel channelFor(uint8_t dry, uint8_t wet, uint8_t feedback, uint8_t length) {
  // A length byte of 0 would leave no line at all; it acts as 1.
  const int steps = length == 0 ? 1 : length;
  return {double(dry) / 255.0, double(wet) / 255.0, double(feedback) / 255.0, steps * StereoDelay::FramesPerLengthStep};
}

inline float step(float x, const Channel& c, float* line, int& position) {
  const DelayOutput<ScalarLanes> y = delayStep<ScalarLanes>(double(x), double(line[position]), c);
  line[position] = y.stored;
  // The remainder with the length in force: a position left beyond a shorter
  // new length is used once more and then wraps (the division only then).
  const int next = position + 1;
  position = next < c.length ? next : next % c.length;
  return y.out;
}

// The longest line each channel's length byte reaches over the rows (the
// bytes start at 0, which acts as 1): a position never gets past it, so a
// line of that length holds every sample the delay reads back.
std::array<int, 2> longestLineFrames(const ParamRows& rows) {
  ParamRows scan = rows;
  std::array<uint8_t, StereoDelay::ParamCount> params{};
  std::array<int, 2> longest{channelFor(0, 0, 0, 0).length, channelFor(0, 0, 0, 0).length};
  for (std::span<const uint8_t> row = scan.next(); !row.empty(); row = scan.next()) {
    applyRow(row, params);
    longest[0] = std::max(longest[0], channelFor(0, 0, 0, params[StereoDelay::LengthLeft]).length);
    longest[1] = std::max(longest[1], channelFor(0, 0, 0, params[StereoDelay::LengthRight]).length);
  }
  return longest;
}

}  // namespace

StereoDelay::StereoDelay(const MachineRecord& record) : rows_(record.rowCount, ParamCount, record.data) {
  const std::array<int, 2> longest = longestLineFrames(rows_);
  lineLeft_.assign(size_t(longest[0]), 0.0f);
  lineRight_.assign(size_t(longest[1]), 0.0f);
}

void StereoDelay::exchangeState(StateArchive& archive) {
  archive.fields(rows_, params_);
  archive.values(std::span<float>(lineLeft_));
  archive.values(std::span<float>(lineRight_));
  archive.bounded(positionLeft_, 0, int(lineLeft_.size()) - 1);
  archive.bounded(positionRight_, 0, int(lineRight_.size()) - 1);
}

void StereoDelay::tick() { applyRow(rows_.next(), params_); }

bool StereoDelay::work(float* buffer, int frames) {
  if (!allFinite(buffer, 2 * size_t(frames))) return workPlain(buffer, frames);
  const Channel left = channelFor(params_[DryLeft], params_[WetLeft], params_[FeedbackLeft], params_[LengthLeft]);
  const Channel right = channelFor(params_[DryRight], params_[WetRight], params_[FeedbackRight], params_[LengthRight]);
  float* lineLeft = lineLeft_.data();
  float* lineRight = lineRight_.data();
  for (int f = 0; f < frames;) {
    // A position left beyond a shortened line: one frame step by step.
    if (positionLeft_ >= left.length || positionRight_ >= right.length) {
      buffer[2 * f] = step(buffer[2 * f], left, lineLeft, positionLeft_);
      buffer[2 * f + 1] = step(buffer[2 * f + 1], right, lineRight, positionRight_);
      ++f;
      continue;
    }
    // Up to the first wrap of either line.
    const int n = std::min({frames - f, left.length - positionLeft_, right.length - positionRight_});
    delayStretch(buffer + 2 * f, n, left, lineLeft + positionLeft_, right, lineRight + positionRight_);
    positionLeft_ += n;
    positionRight_ += n;
    if (positionLeft_ == left.length) positionLeft_ = 0;
    if (positionRight_ == right.length) positionRight_ = 0;
    f += n;
  }
  return true;
}

bool StereoDelay::workPlain(float* buffer, int frames) {
  const Channel left = channelFor(params_[DryLeft], params_[WetLeft], params_[FeedbackLeft], params_[LengthLeft]);
  const Channel right = channelFor(params_[DryRight], params_[WetRight], params_[FeedbackRight], params_[LengthRight]);
  float* lineLeft = lineLeft_.data();
  float* lineRight = lineRight_.data();
  for (int f = 0; f < frames; ++f) {
    buffer[2 * f] = step(buffer[2 * f], left, lineLeft, positionLeft_);
    buffer[2 * f + 1] = step(buffer[2 * f + 1], right, lineRight, positionRight_);
  }
  return true;
}

}  // namespace sp
