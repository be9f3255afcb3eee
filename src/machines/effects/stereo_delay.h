#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Feedback delay (type 5) with one line per channel, each with its own length
// (byte x 340 frames), input level, echo level and feedback (bytes/255). The
// echo level applies to the output only, not to what is fed back.
class StereoDelay final : public Machine {
 public:
  enum Param {
    DryLeft,
    DryRight,
    WetLeft,
    WetRight,
    LengthLeft,
    LengthRight,
    Reserved6,
    Reserved7,
    FeedbackLeft,
    FeedbackRight,
    ParamCount
  };
  static constexpr int FramesPerLengthStep = 340;
  // The longest line a length byte (at most 254) can ask for.
  static constexpr int MaxLineFrames = 254 * FramesPerLengthStep;

  // Copies the record's parameter rows (bytes start at 0) and allocates each
  // line, cleared, as long as the longest length its rows reach (340 to
  // MaxLineFrames frames). Throws std::bad_alloc when memory runs out.
  explicit StereoDelay(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Processes `frames` interleaved frames in place, left then right per frame.
  // A length byte of 0 acts as 1. Returns true.
  bool work(float* buffer, int frames) override;
  // The same, frame after frame: the reference work() is checked against.
  // Returns true.
  bool workPlain(float* buffer, int frames);
  // The lines whole (a line is as long as the longest length its rows reach,
  // and every sample of it may still be read).
  void exchangeState(StateArchive& archive) override;

  int positionLeft() const { return positionLeft_; }
  int positionRight() const { return positionRight_; }
  // The frames each line holds.
  int lineFramesLeft() const { return int(lineLeft_.size()); }
  int lineFramesRight() const { return int(lineRight_.size()); }

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
  std::vector<float> lineLeft_;
  std::vector<float> lineRight_;
  int positionLeft_ = 0;
  int positionRight_ = 0;
};

}  // namespace sp
