/*
 * Keeps two measures of a render side by side: the RenderSummary of the clipped 16-bit samples,
 * and the largest sample in 16-bit units before any clipping. The clipping warning uses the second
 * to say how far the loudest sample went and to suggest a --gain that keeps it below full scale.
 */
#include "app/render_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/song_time.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr double Pcm16PerVolumeUnit = 127.0;
constexpr double Pcm16FullScale = 32768.0;
// The gain suggested against clipping leaves this much headroom, in dB.
constexpr double SuggestedHeadroomDb = 0.1;

}  // namespace

void RenderReport::add(const float* block, int frames, int masterVolume) {
  summary_.add(block, frames, masterVolume);
  // Example: master volume 254 gives a scale of 32258, so a float sample of 1.0 stays just under
  // the 32768 of full scale.
  const double scale = double(masterVolume) * Pcm16PerVolumeUnit;
  for (size_t i = 0; i < size_t(frames) * 2; ++i) peakUnits_ = std::max(peakUnits_, std::abs(double(block[i])) * scale);
}

double RenderReport::unclippedPeakDb() const {
  // Silence gives -inf rather than the log of zero.
  return peakUnits_ > 0 ? 20.0 * std::log10(peakUnits_ / Pcm16FullScale) : -std::numeric_limits<double>::infinity();
}

std::string RenderReport::line(double renderSeconds) const {
  const double songSeconds = double(summary_.frames()) / SampleRate;
  char timing[96];
  if (renderSeconds > 0) {
    // Two figures at least: a render slower than real time (a very short
    // stretch, a loaded machine) reads 0.25x, not 0x.
    const double speed = songSeconds / renderSeconds;
    // A speed of 113 prints with no decimals, and 0.25 prints with two.
    const int decimals = speed >= 10 ? 0 : speed >= 1 ? 1 : speed >= 0.1 ? 2 : 3;
    std::snprintf(timing, sizeof timing, "in %.1f s (%.*fx real time)", renderSeconds, decimals, speed);
  } else {
    std::snprintf(timing, sizeof timing, "at once");
  }
  return "Rendered " + formatDuration(summary_.frames()) + " " + timing + ": " + summary_.line();
}

std::string RenderReport::clippingWarning(double appliedGainDb) const {
  if (summary_.clippedSamples() == 0) return "";
  const long long samples = summary_.frames() * 2;
  char text[200];
  std::snprintf(text, sizeof text,
                "warning: %lld samples clipped (%.2f%%): the loudest reaches %+.1f dBFS; --gain %.1f keeps them whole",
                summary_.clippedSamples(), 100.0 * double(summary_.clippedSamples()) / double(samples), unclippedPeakDb(),
                appliedGainDb - std::ceil((unclippedPeakDb() + SuggestedHeadroomDb) * 10.0) / 10.0);
  return text;
}

}  // namespace sp
