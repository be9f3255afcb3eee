// The audio output of a build without playback (SONGPLAYER_PLAYBACK=OFF): no
// device ever opens, and every attempt says why.
#include "audio/sdl_output.h"

namespace sp {

namespace {
constexpr const char* NoPlaybackReason = "this songplayer was built without real-time playback";
}  // namespace

void showAudioLibraryMessages(bool) {}

bool SdlOutput::open(const std::string&, std::string& reason) {
  reason = NoPlaybackReason;
  return false;
}

void SdlOutput::release() {}

bool SdlOutput::play() { return false; }

void SdlOutput::stop() {}

std::string SdlOutput::driverName() const { return ""; }

bool listOutputDevices(std::vector<std::string>& names, std::string&, std::string& reason) {
  names.clear();
  reason = NoPlaybackReason;
  return false;
}

}  // namespace sp
