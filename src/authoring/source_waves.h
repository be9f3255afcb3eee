#pragma once
#include <yaml-cpp/yaml.h>

#include <vector>

#include "authoring/source_reader.h"
#include "format/image_builder.h"

namespace sp {

// The `waves:` list of a Sampler in a song source: at most 10 entries, each a
// sound file's name or a mapping (file or raw payload, format, slot,
// decodedLength, channel, rate). A GSM 6.10 WAV is embedded byte for byte;
// 16-bit mono PCM at 22050 or 44100 Hz is encoded to GSM 6.10; any other
// sound file libsndfile reads is converted first (importSamples: the mix of
// its channels or the `channel` named, at its own rate or the `rate` named),
// with a note of what was done. The slots, by default the places in the
// list, must be 0..N-1, each used once.
std::vector<BuilderWave> readWaves(SourceReader& source, const YAML::Node& waves);

}  // namespace sp
