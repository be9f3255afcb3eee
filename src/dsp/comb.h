#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/lanes/comb_step.h"
#include "dsp/state_archive.h"
#include "dsp/tables.h"

namespace sp {

// Recirculating comb delay line of the reverb. Its line holds `length`
// samples; the reverb feeds the left and the right sample of every frame
// through it in turn, so each channel sees a delay of about length/2 frames.
class Comb {
 public:
  // Allocates the cleared line. Throws std::bad_alloc when memory runs out.
  explicit Comb(int length) : line_(size_t(length), 0.0f), length_(length) {}

  // One sample `x` through the comb (combStep); returns (1 - blend) x input +
  // blend x delayed value, and stores feedback x delayed value + input.
  // `keep` is 1 - blend, `blend` and `feedback` the reverb's rounded factors.
  float process(float x, double keep, double blend, double feedback) {
    const double in = double(float(double(x) + DenormalOffset));
    const CombOutput<ScalarLanes> y = combStep<ScalarLanes>(in, double(line_[size_t(position_)]), keep, blend, feedback);
    line_[size_t(position_)] = y.stored;
    if (++position_ == length_) position_ = 0;
    return y.out;
  }

  // `samples` samples through the comb at once, as process() one by one
  // would: in[t] is float(x + DenormalOffset) of input sample t, and output
  // sample t is added to acc[t] (acc[t] = float(output + acc[t])), or with
  // Sum::Start stored there as the sum's first term (the output is never
  // -0, so output + 0 is the output itself: the same bits as adding it to a
  // zeroed acc). At most length() samples, so that no sample of the run reads
  // a value the run wrote: every sample is then independent of the others
  // (lanes of L). The sum into acc is taken in float, the same bits as
  // float(double(output) + double(acc[t])) (see DenormalOffsetSingle).
  enum class Sum { Start, Add };
  template <typename L, Sum S = Sum::Add>
  SONGPLAYER_LANE void processRun(const float* in, float* acc, int samples, double keep, double blend, double feedback) {
    const int first = samples < length_ - position_ ? samples : length_ - position_;
    processSpan<L, S>(line_.data() + position_, in, acc, first, keep, blend, feedback);
    processSpan<L, S>(line_.data(), in + first, acc + first, samples - first, keep, blend, feedback);
    position_ += samples;
    if (position_ >= length_) position_ -= length_;
  }

  int length() const { return length_; }
  int position() const { return position_; }
  void exchangeState(StateArchive& archive) {
    archive.values(std::span<float>(line_));
    archive.bounded(position_, 0, length_ - 1);
  }

 private:
  // processRun over one stretch of the line without wrapping.
  template <typename L, Sum S>
  SONGPLAYER_LANE static void processSpan(float* line, const float* in, float* acc, int samples, double keep, double blend,
                                          double feedback) {
    forEachLane<L>(samples, [&]<typename V>(int t) {
      const CombOutput<V> y = combStep<V>(V::loadFloats(in + t), V::loadFloats(line + t), keep, blend, feedback);
      V::storeSingles(line + t, y.stored);
      if constexpr (S == Sum::Start) V::storeSingles(acc + t, y.out);
      else V::storeSingles(acc + t, y.out + V::loadSingles(acc + t));
    });
  }

  std::vector<float> line_;
  int length_;
  int position_ = 0;
};

}  // namespace sp
