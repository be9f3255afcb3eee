/*
 * Measures a render on the 16-bit samples a WAV render writes. Each block is converted into a
 * reused buffer and scanned for its peak and clipped samples. The block then goes to libebur128,
 * whose loudness and true-peak state lives in a Meter owned by the summary. The getters read that
 * state at any point, and line() joins them into one text.
 */
#include "app/render_summary.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "dsp/pcm16.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr double FullScale = 32768.0;
constexpr unsigned Channels = 2;

std::string decibels(double db, const char* unit) {
  char buffer[32];
  if (std::isinf(db) && db < 0) std::snprintf(buffer, sizeof buffer, "-inf %s", unit);
  else std::snprintf(buffer, sizeof buffer, "%+.1f %s", db, unit);
  return buffer;
}

}  // namespace

struct RenderSummary::Meter {
  ebur128_state* state = ebur128_init(Channels, SampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ~Meter() { ebur128_destroy(&state); }
};

RenderSummary::RenderSummary() : meter_(std::make_unique<Meter>()) {
  // ebur128_init gives null when its set-up fails, so construction fails instead of metering
  // through a null state.
  if (!meter_->state) throw std::bad_alloc();
}

RenderSummary::~RenderSummary() = default;

void RenderSummary::add(const float* block, int frames, int masterVolume) {
  const size_t count = size_t(frames) * Channels;
  // The buffer only grows. After a larger block it keeps its size, and only the first `count`
  // values are passed on.
  if (pcm_.size() < count) pcm_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int16_t s = convertToPcm16(block[i], masterVolume);
    pcm_[i] = s;
    // Taking abs of an int lets -32768 give 32768, which an int16_t could not hold.
    peak_ = std::max(peak_, std::abs(int(s)));
    if (clipsInPcm16(block[i], masterVolume)) ++clipped_;
  }
  // libebur128 counts frames here, not samples.
  ebur128_add_frames_short(meter_->state, pcm_.data(), size_t(frames));
  frames_ += frames;
}

double RenderSummary::samplePeakDb() const {
  return peak_ == 0 ? -std::numeric_limits<double>::infinity() : 20 * std::log10(peak_ / FullScale);
}

double RenderSummary::truePeakDb() const {
  double peak = 0;
  for (unsigned c = 0; c < Channels; ++c) {
    double channel = 0;
    // A channel whose query fails is skipped. The value is a linear amplitude with 1.0 at full
    // scale, so no division by FullScale is needed.
    if (ebur128_true_peak(meter_->state, c, &channel) == EBUR128_SUCCESS) peak = std::max(peak, channel);
  }
  return peak <= 0 ? -std::numeric_limits<double>::infinity() : 20 * std::log10(peak);
}

double RenderSummary::loudnessLufs() const {
  double lufs = -std::numeric_limits<double>::infinity();
  if (ebur128_loudness_global(meter_->state, &lufs) != EBUR128_SUCCESS) return -std::numeric_limits<double>::infinity();
  return lufs;
}

std::string RenderSummary::line() const {
  const long long samples = frames_ * Channels;
  char clipped[64];
  std::snprintf(clipped, sizeof clipped, "%lld clipped samples (%.2f%%)", clipped_,
                samples > 0 ? 100.0 * double(clipped_) / double(samples) : 0.0);
  return "peak " + decibels(samplePeakDb(), "dBFS") + ", true peak " + decibels(truePeakDb(), "dBTP") + ", loudness " +
         decibels(loudnessLufs(), "LUFS") + ", " + clipped;
}

}  // namespace sp
