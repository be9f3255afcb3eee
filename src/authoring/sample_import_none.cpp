// Sound files in a build without libsndfile and libsoxr (SONGPLAYER_SNDFILE=OFF,
// e.g. the Windows cross build): refused with a message naming what is read.
#include "authoring/sample_import.h"

namespace sp {

bool sampleImportAvailable() { return false; }

ImportedSamples importSamples(std::span<const uint8_t>, const SampleImportChoice&) {
  throw SampleImportError(
      "this build reads GSM 6.10 WAVs and 16-bit mono PCM WAVs at 22050 or 44100 Hz only (built without libsndfile "
      "and libsoxr, which convert other sound files)");
}

}  // namespace sp
