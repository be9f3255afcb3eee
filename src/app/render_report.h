#pragma once
#include <string>

#include "app/render_summary.h"
#include "app/song_render.h"

namespace sp {

// Measures a render as it is written: the render summary (sample peak, true
// peak, loudness, clipped samples, on the 16-bit samples) and the loudest
// sample before any clipping.
class RenderReport final : public RenderMeter {
 public:
  void add(const float* block, int frames, int masterVolume) override;

  const RenderSummary& summary() const { return summary_; }
  // The loudest sample before clipping, dB relative to 16-bit full scale.
  double unclippedPeakDb() const;

  // The summary line: "Rendered 3:58.2 in 2.1 s (113x real time): peak ...".
  std::string line(double renderSeconds) const;
  // The warning about clipping, empty when nothing clipped. `appliedGainDb`
  // is the --gain the render ran with (dB); the suggested one replaces it.
  std::string clippingWarning(double appliedGainDb) const;

 private:
  RenderSummary summary_;
  double peakUnits_ = 0;  // in 16-bit units, unclipped
};

}  // namespace sp
