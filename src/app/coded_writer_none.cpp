// FLAC, Ogg Vorbis, Opus and MP3 in a build without libsndfile and LAME
// (SONGPLAYER_SNDFILE=OFF, e.g. the Windows cross build): refused with a
// message naming what is there.
#include "app/coded_writer.h"

namespace sp {

bool codedFormatsAvailable() { return false; }

std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup&, std::string& error) {
  error =
      "FLAC, Ogg Vorbis, Opus and MP3 are not available in this build (built without libsndfile and LAME): use "
      "wav, wav24 or wavf";
  return nullptr;
}

}  // namespace sp
