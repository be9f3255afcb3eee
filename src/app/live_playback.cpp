#include "app/live_playback.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/console.h"
#include "app/window_tick_source.h"
#include "audio/playback_clock.h"
#include "audio/sdl_output.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "engine/song_info.h"

namespace sp {

namespace {

constexpr auto DisplayPause = std::chrono::milliseconds(3);
constexpr int PassesPerReloadPoll = 80;  // about a quarter of a second

// A program as the main thread remembers it, to tell which bar is heard.
struct Started {
  long long startFrame = 0;
  int firstTick = 0;
  std::shared_ptr<const std::vector<uint8_t>> image;
};

}  // namespace

int playLive(WindowedSong song, const LivePlaybackOptions& options) {
  SdlOutput output;
  std::string reason;
  if (!output.open(options.audioDevice, reason)) {
    std::fprintf(stderr, "error: no audio output device (%s); use songc render to hear it as numbers or a WAV file\n",
                 reason.c_str());
    return 1;
  }
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  WindowTickSource source;
  std::unique_ptr<WindowProgram> first = prepareWindow(song.image, song.window);
  source.offer(first, true);

  StreamState state;
  PlaybackClock clock(state, output);
  std::vector<Started> started;  // the latest programs that started, the newest last
  int seen = 0;                  // programs started as far as the main thread knows
  long long silentSince = -1;    // frames written when silence began, -1 while playing
  int stopSignal = 0;
  {
    ConsoleInput input;
    StreamThread stream(state, output, source, scratch.data());
    stream.start();
    clock.start();
    std::string line;
    int lateEpisodesShown = 0;
    for (int pass = 0;; ++pass) {
      // Falling behind: one warning per episode, on a line of its own.
      const int lateEpisodes = state.lateEpisodes.load();
      if (lateEpisodes > lateEpisodesShown) {
        lateEpisodesShown = lateEpisodes;
        printBesideMonitor(stdout, stderr, line, lateWarning(state.lateFramesAtStart.load()));
      }
      line = monitorLine(clock.playbackPositionMs(), state.lastFreeFrames.load());
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      if (input.stopRequested()) {
        stopSignal = input.stopSignal();
        break;
      }
      source.collectRetired();
      if (source.programsStarted() != seen) {
        seen = source.programsStarted();
        started.push_back({source.latestStartFrame(), source.latestFirstTick(), song.image});
        if (started.size() > 2) started.erase(started.begin());
      }
      // The next pass of a loop, prepared while this one plays.
      if (options.loop && !source.offerWaiting()) {
        std::unique_ptr<WindowProgram> again = prepareWindow(song.image, song.loopWindow);
        source.offer(again, false);
      }
      if (options.reload && pass % PassesPerReloadPoll == 0) {
        // The bar heard now: the frame heard, in the program that holds it.
        const long long heard = (long long)state.framesWritten.load() + state.lastFreeFrames.load();
        int heardBar = 1;
        for (const Started& s : started)
          if (heard >= s.startFrame) {
            const SongLayout layout = parseSongImage(*s.image);
            heardBar = barOfTick(layout, tickAfterFrames(layout, s.firstTick, heard - s.startFrame));
          }
        if (std::optional<WindowedSong> fresh = options.reload(heardBar)) {
          source.withdraw();  // a loop's next pass of the old song
          std::unique_ptr<WindowProgram> program = prepareWindow(fresh->image, fresh->window);
          song = std::move(*fresh);
          source.offer(program, true);
        }
      }
      // Without a loop, the end: silence for a whole buffer after the window.
      if (!options.loop && source.silent() && !source.offerWaiting() && seen > 0) {
        if (silentSince < 0) silentSince = state.framesWritten.load();
        if (state.framesWritten.load() - silentSince >= StreamFrames) break;
      } else {
        silentSince = -1;
      }
      std::this_thread::sleep_for(DisplayPause);
    }
    stream.stop();
  }  // the terminal is restored here
  std::fputs("\n", stdout);
  output.release();
  return stopSignal != 0 ? stopExitStatus(stopSignal) : 0;
}

}  // namespace sp
