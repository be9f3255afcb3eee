#include "app/playback_mode.h"

#include <climits>
#include <memory>
#include <vector>

#include "app/live_playback.h"
#include "app/sample_scale.h"
#include "audio/audio_devices.h"
#include "dsp/sample_rate.h"
#include "engine/engine.h"
#include "format/song_info.h"

namespace sp {

int runPlayback(const Options& options, std::span<const uint8_t> image, const SongLayout& song,
                const std::vector<bool>& muted, long long startFrame) {
  WindowedSong played;
  played.image = std::make_shared<const std::vector<uint8_t>>(image.begin(), image.end());
  // The tick that holds the start, and how far into it the start lies.
  const int firstTick = startFrame > 0 ? tickAfterFrames(song, 0, startFrame) : 0;
  const long long into = startFrame - framesOfTicks(song, 0, firstTick);
  played.skipFrames = played.loopSkipFrames = int(into);
  // Without a loop the engine plays on past the song's last tick, as long as
  // playback lasts; a loop plays the song to its end, then again.
  // With --once it plays the tails after the last tick until they are silent.
  played.window = {firstTick, options.loop || options.once ? song.totalTicks : INT_MAX, muted};
  played.playsTail = options.once;
  played.window.threads = renderThreads(options, false);
  played.loopWindow = played.window;
  LivePlaybackOptions how;
  how.audioDevice = options.audioDevice.value_or("");
  how.loop = options.loop;
  how.noDeviceAdvice = "use -render to write a WAV file";
  how.engineWarnings = true;
  if (options.latencyMs) how.latencyFrames = int(((long long)*options.latencyMs * SampleRate + 500) / 1000);
  how.gain = gainFactor(options.gainDb);
  return playLive(std::move(played), how);
}

void printWarnings(const Engine& engine, std::FILE* out) {
  for (const std::string& w : engine.warnings()) std::fprintf(out, "warning: %s\n", w.c_str());
}

int listAudioDevices(std::FILE* out) {
  std::vector<std::string> names;
  std::string driver, reason;
  if (!listOutputDevices(names, driver, reason)) {
    std::fprintf(stderr, "error: no audio output (%s)\n", reason.c_str());
    return 1;
  }
  std::fprintf(out, "Audio driver: %s\n", driver.c_str());
  if (names.empty()) std::fputs("  (the driver lists no devices; it plays on its default device)\n", out);
  for (const std::string& name : names) std::fprintf(out, "  %s\n", name.c_str());
  return 0;
}

}  // namespace sp
