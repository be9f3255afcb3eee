#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/sample_rate.h"

namespace sp {

// The rates of the 16-bit mono waves the sampler's GSM 6.10 encoding takes:
// half the sample rate and the sample rate.
inline constexpr int SamplerWaveRates[] = {SampleRate / 2, SampleRate};

// The longest wave an import makes, in samples at its rate (about 12.7
// minutes at 44100 Hz): beyond any sampler's use, and a bound on memory.
inline constexpr long long MaxImportedSamples = 1LL << 25;

// What to make of a sound file: the channel to take (1..N; 0: the mix of
// all of them) and the rate (one of SamplerWaveRates; 0: the file's own when
// the sampler takes it, else the lowest one at or above it, or the highest).
struct SampleImportChoice {
  int channel = 0;
  int rate = 0;
};

// A sound file made into a sampler wave's samples.
struct ImportedSamples {
  std::vector<int16_t> samples;  // mono, 16-bit
  int rate = 0;                  // Hz, one of SamplerWaveRates
  std::string done;              // "24-bit 48000 Hz stereo, mixed to mono and resampled to 44100 Hz"
  bool converted = false;        // anything more than reading 16-bit mono samples at a sampler's rate
  long long clipped = 0;         // samples beyond 16 bits, saturated
};

// A file that cannot be imported: not a sound file, a channel it lacks, too long.
class SampleImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when this build imports sound files (it has libsndfile and libsoxr).
bool sampleImportAvailable();

// Reads the sound file `bytes`: any file libsndfile reads (WAV of any sample
// type, WAVE_FORMAT_EXTENSIBLE included, FLAC, AIFF, ...). The channel of
// `choice` is taken, or all channels are mixed (their mean); then the
// samples are resampled to the chosen rate by libsoxr at its high quality
// setting, and rounded to 16 bits (to nearest with ties to even, saturated:
// `clipped` counts those). Throws SampleImportError.
ImportedSamples importSamples(std::span<const uint8_t> bytes, const SampleImportChoice& choice);

}  // namespace sp
