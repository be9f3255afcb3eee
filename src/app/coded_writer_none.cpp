// FLAC, Ogg Vorbis and Opus in a build without libsndfile (SONGPLAYER_SNDFILE=OFF,
// e.g. the Windows cross build): refused with a message naming what is there.
#include "app/coded_writer.h"

namespace sp {

bool codedFormatsAvailable() { return false; }

std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup&, std::string& error) {
  error =
      "FLAC, Ogg Vorbis and Opus are not available in this build (built without libsndfile): use wav, wav24 or "
      "wavf";
  return nullptr;
}

}  // namespace sp
