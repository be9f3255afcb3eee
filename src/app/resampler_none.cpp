// Resampling in a build without libsoxr (SONGPLAYER_SNDFILE=OFF, e.g. the
// Windows cross build): refused with a message, so every file is written at
// the render's 44100 Hz.
#include "app/resampler.h"

namespace sp {

Resampler::~Resampler() = default;

bool Resampler::open(int rate, long long, std::string& error) {
  rate_ = rate;
  error = "this build writes 44100 Hz only (built without libsoxr, which resamples): leave out --rate";
  return false;
}

void Resampler::feed(const float*, size_t) {}
void Resampler::end() {}
bool Resampler::pull(std::span<const float>& out, std::string&) {
  out = {};
  return true;
}

}  // namespace sp
