#include "app/live_playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "app/console.h"
#include "app/song_time.h"
#include "app/window_tick_source.h"
#include "audio/audio_output.h"
#include "audio/playback_clock.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "dsp/sample_rate.h"
#include "engine/song_info.h"

namespace sp {

namespace {

constexpr auto DisplayPause = std::chrono::milliseconds(3);
constexpr int PassesPerReloadPoll = 80;  // about a quarter of a second

// A program as the main thread remembers it, to tell what is heard.
struct Started {
  long long startFrame = 0;  // the stream's frame where it started
  int firstTick = 0;
  long long songStartFrame = 0;  // the song's frame it started at
  std::shared_ptr<const std::vector<uint8_t>> image;
};

// The next pass of a loop, prepared on a helper thread (the silent run to a
// start late in a song takes seconds) while the main thread keeps the
// display and the keyboard going.
class NextPass {
 public:
  NextPass() = default;
  NextPass(const NextPass&) = delete;
  NextPass& operator=(const NextPass&) = delete;
  ~NextPass() { cancel(); }

  void start(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window, int skipFrames) {
    cancel_.store(false);
    future_ = std::async(std::launch::async, [this, image = std::move(image), window, skipFrames] {
      return prepareWindow(image, window, skipFrames, &cancel_);
    });
  }
  bool running() const { return future_.valid(); }
  bool ready() const { return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // The prepared program (nothing when cancelled); call when ready().
  std::unique_ptr<WindowProgram> take() { return future_.get(); }
  // Ends a preparation under way and waits for its thread.
  void cancel() {
    cancel_.store(true);
    if (future_.valid()) future_.wait();
    future_ = {};
  }

 private:
  std::atomic<bool> cancel_{false};
  std::future<std::unique_ptr<WindowProgram>> future_;
};

}  // namespace

int playLive(WindowedSong song, const LivePlaybackOptions& options) {
  AudioOutput output;
  std::string reason;
  if (!output.open(options.audioDevice, reason)) {
    std::fprintf(stderr, "error: no audio output device (%s); %s\n", reason.c_str(), options.noDeviceAdvice.c_str());
    return 1;
  }
  std::vector<float> scratch(size_t(MaxFillFrames) * 2);
  WindowTickSource source;
  std::unique_ptr<WindowProgram> first = prepareWindow(song.image, song.window, song.skipFrames);
  if (options.engineWarnings)
    for (const std::string& w : first->engine->warnings()) std::fprintf(stderr, "warning: %s\n", w.c_str());
  // The first program starts with the stream, at its frame 0.
  std::vector<Started> started{{0, first->firstTick, first->songStartFrame, song.image}};
  int seen = 1;  // programs started as far as the main thread knows
  source.offer(first, true);
  // A loop over an empty window would start a new pass every tick.
  const bool loop = options.loop && song.loopWindow.ticks() > 0;

  StreamState state;
  PlaybackClock clock(state, output);
  long long silentSince = -1;  // frames written when silence began, -1 while playing
  int stopSignal = 0;
  {
    ConsoleInput input;
    NextPass next;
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
      source.collectRetired();
      if (source.programsStarted() > seen) {
        seen = source.programsStarted();
        started.push_back({source.latestStartFrame(), source.latestFirstTick(), source.latestSongStartFrame(), song.image});
        if (started.size() > 2) started.erase(started.begin());
      }
      // The song's position: the clock's inside the program being heard.
      const int clockMs = clock.playbackPositionMs();
      const Started* heard = &started.front();
      for (const Started& s : started)
        if (clockMs >= framesToMs(s.startFrame)) heard = &s;
      line = monitorLine(songPositionMs(clockMs, heard->startFrame, heard->songStartFrame), state.lastFreeFrames.load());
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      if (input.stopRequested()) {
        stopSignal = input.stopSignal();
        break;
      }
      // The next pass of a loop, prepared while this one plays.
      if (loop && !source.offerWaiting()) {
        if (!next.running()) {
          next.start(song.image, song.loopWindow, song.loopSkipFrames);
        } else if (next.ready()) {
          std::unique_ptr<WindowProgram> again = next.take();
          if (again) source.offer(again, false);
        }
      }
      if (options.reload && pass % PassesPerReloadPoll == 0) {
        // The bar heard now: the frame heard, in the program that holds it.
        const long long heardFrame = (long long)state.framesWritten.load() + state.lastFreeFrames.load();
        int heardBar = 1;
        for (const Started& s : started)
          if (heardFrame >= s.startFrame) {
            const SongLayout layout = parseSongImage(*s.image);
            heardBar = barOfTick(layout, tickAfterFrames(layout, s.firstTick, heardFrame - s.startFrame));
          }
        if (std::optional<WindowedSong> fresh = options.reload(heardBar)) {
          source.withdraw();  // a loop's next pass of the old song
          next.cancel();
          std::unique_ptr<WindowProgram> program = prepareWindow(fresh->image, fresh->window, fresh->skipFrames);
          song = std::move(*fresh);
          source.offer(program, true);
        }
      }
      // Without a loop, the end: silence for a whole buffer after the window.
      if (!loop && source.silent() && !source.offerWaiting() && source.programsStarted() > 0) {
        if (silentSince < 0) silentSince = state.framesWritten.load();
        if (state.framesWritten.load() - silentSince >= StreamFrames) break;
      } else {
        silentSince = -1;
      }
      std::this_thread::sleep_for(DisplayPause);
    }
    next.cancel();
    stream.stop();
  }  // the terminal is restored here
  std::fputs("\n", stdout);
  output.release();
  return stopSignal != 0 ? stopExitStatus(stopSignal) : 0;
}

}  // namespace sp
