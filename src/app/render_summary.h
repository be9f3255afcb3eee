#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sp {

// What a render sounds like, measured on the 16-bit samples a WAV render
// writes: the sample peak, the true peak and the integrated loudness (EBU
// R128, through libebur128), and how many samples clipped.
class RenderSummary {
 public:
  RenderSummary();  // stereo at the sample rate
  ~RenderSummary();
  RenderSummary(const RenderSummary&) = delete;
  RenderSummary& operator=(const RenderSummary&) = delete;

  // Adds `frames` stereo frames of engine output (2 x frames interleaved
  // floats), converted to 16 bits at master volume `masterVolume` (0..254)
  // as the WAV render converts them.
  void add(const float* block, int frames, int masterVolume);

  long long frames() const { return frames_; }
  // Samples (left and right counted apart) whose value lay beyond 16 bits.
  long long clippedSamples() const { return clipped_; }
  // The largest sample, dB relative to full scale (-inf for silence).
  double samplePeakDb() const;
  // The largest value between the samples (4 times oversampled), dB relative
  // to full scale.
  double truePeakDb() const;
  // Integrated loudness in LUFS (-inf when too short or silent).
  double loudnessLufs() const;

  // "peak -0.4 dBFS, true peak +0.3 dBTP, loudness -11.2 LUFS, 1234 clipped samples (0.05%)"
  std::string line() const;

 private:
  struct Meter;  // libebur128's state
  std::unique_ptr<Meter> meter_;
  std::vector<int16_t> pcm_;
  long long frames_ = 0;
  long long clipped_ = 0;
  int peak_ = 0;  // the largest magnitude, 0..32768
};

}  // namespace sp
