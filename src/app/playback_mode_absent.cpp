// Real-time mode in a build without playback (SONGPLAYER_PLAYBACK=OFF, e.g.
// a cross build without SDL2 for its target): songplayer's and songc play's say so and point
// to the render mode.
#include "app/live_playback.h"
#include "app/playback_mode.h"

#include "engine/engine.h"

namespace sp {

namespace {
constexpr const char* NoPlaybackMessage =
    "error: this songplayer was built without real-time playback; "
    "render the song to a WAV file with -render\n";
}  // namespace

int runPlayback(const Options&, std::span<const uint8_t>, const SongLayout&, const std::vector<bool>&, long long) {
  std::fputs(NoPlaybackMessage, stderr);
  return 1;
}

// The render mode prints them too (as playback_mode.cpp does).
void printWarnings(const Engine& engine, std::FILE* out) {
  for (const std::string& w : engine.warnings()) std::fprintf(out, "warning: %s\n", w.c_str());
}

int playLive(WindowedSong, const LivePlaybackOptions&) {
  std::fputs(NoPlaybackMessage, stderr);
  return 1;
}

int listAudioDevices(std::FILE*) {
  std::fputs(NoPlaybackMessage, stderr);
  return 1;
}

}  // namespace sp
