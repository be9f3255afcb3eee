#include "app/playback_mode.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/engine_tick_source.h"
#include "app/stop_signals.h"
#include "audio/playback_clock.h"
#include "audio/sdl_output.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "dsp/tables.h"
#include "engine/engine.h"

namespace sp {

int runPlayback(const Options& options, const SongLayout& song, const std::vector<bool>& muted) {
  // Set-up: the device and the cleared two-second buffer first, then the
  // scratch buffer, the tables, and the engine with its machines and mix buffers.
  SdlOutput output;
  std::string reason;
  if (!output.open(options.audioDevice.value_or(""), reason)) {
    std::fprintf(stderr, "error: no audio output device (%s); use -render to write a WAV file\n", reason.c_str());
    return 1;
  }
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  const Tables& tables = Tables::shared();
  auto engine = std::make_unique<Engine>(song, tables);
  printWarnings(*engine, stderr);
  for (size_t m = 1; m < muted.size(); ++m) engine->setMuted(int(m), muted[m]);
  engine->setThreads(renderThreads(options, false));

  StreamState state;
  EngineTickSource source(*engine);
  PlaybackClock clock(state, output);
  int stopSignal = 0;
  {
    ConsoleInput input;
    StreamThread stream(state, output, source, scratch.data());
    stream.start();
    clock.start();
    // From here until the stop, the stream thread alone drives the engine.
    std::string line;
    int lateEpisodesShown = 0;
    for (;;) {
      // Falling behind: one warning per episode, on a line of its own.
      const int lateEpisodes = state.lateEpisodes.load();
      if (lateEpisodes > lateEpisodesShown) {
        lateEpisodesShown = lateEpisodes;
        printBesideMonitor(stdout, stderr, line, lateWarning(state.lateFramesAtStart.load()));
      }
      const int ms = clock.playbackPositionMs();
      line = monitorLine(ms, state.lastFreeFrames.load());
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      if (input.stopRequested()) {
        stopSignal = input.stopSignal();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stream.stop();
  }  // the terminal is restored here

  // Shut down: the engine, the scratch buffer, then the stream buffer and the device.
  engine.reset();
  std::vector<float>().swap(scratch);
  output.release();
  return stopSignal != 0 ? stopExitStatus(stopSignal) : 0;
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
