#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "dsp/sample_rate.h"
#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// How the chorus combines its delayed signal y with a frame (L, R).
struct ChorusMode {
  enum : int { WetOnly = 0, AddWet = 1, SubtractWet = 2, WetMinusDry = 3, RingModulate = 4 };
};

// Chorus (type 8): a ring of past left samples read at a delay that a sine
// oscillator (rate/25.5 Hz) sweeps between 0.1 x depth and 2.1 x depth samples,
// combined with both channels by the mode byte (above 4: buffer unchanged).
// Oscillator time and ring position count processed frames.
class Chorus final : public Machine {
 public:
  enum Param { Rate, Depth, Mode, ParamCount };
  static constexpr int RingFrames = 2 * SampleRate;  // two seconds
  // The chorus oscillator's pi, a double of six digits.
  static constexpr double Pi = 3.14159;

  // Copies the record's parameter rows (bytes start at 0) and allocates the
  // ring, cleared. Throws std::bad_alloc when memory runs out.
  explicit Chorus(const MachineRecord& record);

  // Applies the next row (bytes only).
  void tick() override;

  // Processes `frames` interleaved frames in place. Returns true.
  bool work(float* buffer, int frames) override;

  // The ring whole while a shallow depth is in force or still to come in the
  // rows (its taps may then read the oldest frame, one ring ago); otherwise
  // only the last ReachFrames frames, the rest of the ring left at 0 on a load.
  void exchangeState(StateArchive& archive) override;

  // From this depth byte on the delay is at least a frame (0.1 x depth
  // samples), so the taps never reach the slot about to be written, which
  // holds the frame of one ring ago.
  static constexpr int DeepDepth = 10;
  // The frames behind the write position the taps can read: the delay is at
  // most 2.1 x 254 = 533.4 samples (254 is the largest depth a row can set)
  // and the second tap one sample further, 535 when rounded; five more to
  // spare.
  static constexpr int ReachFrames = 540;

 private:
  ParamRows rows_;
  std::array<uint8_t, ParamCount> params_{};
  std::vector<float> history_;
  int writePosition_ = 0;
  int64_t frameCounter_ = 0;  // frames processed since construction
  int lastShallowRow_ = -1;   // the last row that leaves the depth below DeepDepth; -1: none
};

}  // namespace sp
