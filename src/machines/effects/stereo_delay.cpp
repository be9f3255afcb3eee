#include "machines/effects/stereo_delay.h"

#include <algorithm>

#include "dsp/tables.h"

namespace sp {
namespace {

// One channel's settings for a work call: levels byte/255 kept in double.
struct Channel {
  double dry, wet, feedback;
  int length;  // frames
};

Channel channelFor(uint8_t dry, uint8_t wet, uint8_t feedback, uint8_t length) {
  // A length byte of 0 would leave no line at all; it acts as 1.
  const int steps = length == 0 ? 1 : length;
  return {double(dry) / 255.0, double(wet) / 255.0, double(feedback) / 255.0, steps * StereoDelay::FramesPerLengthStep};
}

inline float step(float x, const Channel& c, float* line, int& position) {
  const float d = line[position];
  const float out = float(double(float(double(x) * c.dry + double(d) * c.wet)) + DenormalOffset);
  const float stored = float(double(x) + double(d) * c.feedback);
  line[position] = float(double(stored) + DenormalOffset);
  // The remainder with the length in force: a position left beyond a shorter
  // new length is used once more and then wraps (the division only then).
  const int next = position + 1;
  position = next < c.length ? next : next % c.length;
  return out;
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

void StereoDelay::tick() {
  applyRow(rows_.next(), params_);
}

int StereoDelay::work(float* buffer, int frames, float) {
  const Channel left = channelFor(params_[DryLeft], params_[WetLeft], params_[FeedbackLeft], params_[LengthLeft]);
  const Channel right = channelFor(params_[DryRight], params_[WetRight], params_[FeedbackRight], params_[LengthRight]);
  float* lineLeft = lineLeft_.data();
  float* lineRight = lineRight_.data();
  for (int f = 0; f < frames; ++f) {
    buffer[2 * f] = step(buffer[2 * f], left, lineLeft, positionLeft_);
    buffer[2 * f + 1] = step(buffer[2 * f + 1], right, lineRight, positionRight_);
  }
  return 1;
}

}  // namespace sp
