#include "app/live_playback.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <future>
#include <thread>

#include "app/console.h"
#include "app/live_programs.h"
#include "app/program_timeline.h"
#include "app/song_time.h"
#include "app/window_tick_source.h"
#include "audio/audio_output.h"
#include "audio/playback_clock.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "dsp/sample_rate.h"
#include "format/song_changes.h"
#include "format/song_info.h"

namespace sp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto DisplayPause = std::chrono::milliseconds(3);
constexpr auto ReloadPollInterval = std::chrono::milliseconds(250);
// The seek keys' steps: 5 seconds, with Shift 30.
constexpr long long SeekStepFrames = 5LL * SampleRate;
constexpr long long LongSeekStepFrames = 30LL * SampleRate;

long long nowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count(); }

// A program prepared on a helper thread (the run from a checkpoint, or from
// the start to a place no checkpoint covers yet, takes a while) while the
// main thread keeps the display and the keyboard going.
class Preparation {
 public:
  using Job = std::function<std::unique_ptr<WindowProgram>(const std::atomic<bool>* cancel)>;

  Preparation() = default;
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;
  ~Preparation() { cancel(); }

  // Starts `job`, cancelling one under way.
  void start(Job job) {
    cancel();
    cancel_.store(false);
    future_ = std::async(std::launch::async, [this, job = std::move(job)] { return job(&cancel_); });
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

// The song frames where the loop window starts and ends: the range a seek
// stays in.
struct SeekRange {
  long long first = 0;
  long long end = 0;
};

SeekRange seekRange(const WindowedSong& song) {
  const SongLayout layout = parseSongImage(*song.image);
  const int endTick = std::min(song.loopWindow.endTick, std::max(layout.totalTicks, 0));
  const long long first = framesOfTicks(layout, 0, song.loopWindow.firstTick) + song.loopSkipFrames;
  return {first, std::max(first, framesOfTicks(layout, 0, std::max(endTick, song.loopWindow.firstTick)))};
}

}  // namespace

int playLive(WindowedSong song, const LivePlaybackOptions& options) {
  AudioOutput output;
  std::string reason;
  if (!output.open(options.audioDevice, reason)) {
    std::fprintf(stderr, "error: no audio output device (%s); %s\n", reason.c_str(), options.noDeviceAdvice.c_str());
    return 1;
  }
  StreamBlock block;
  WindowTickSource source(options.gain);
  ProgramTimeline timeline;
  int nextId = 1;
  // Offers a prepared program and tells the timeline.
  auto offer = [&](std::unique_ptr<WindowProgram>& program, WindowTickSource::Start when) {
    program->id = nextId++;
    const int id = program->id;
    timeline.offered(id, program->songStartFrame, program->image);
    if (!source.offer(program, when)) timeline.withdrawn(id);
  };
  auto withdraw = [&](WindowTickSource::Start when) {
    if (std::unique_ptr<WindowProgram> old = source.withdraw(when)) timeline.withdrawn(old->id);
  };

  // Every program comes from the song's checkpoints, which a background
  // pass fills while the song plays.
  auto programs = std::make_shared<LivePrograms>(song.image, song.loopWindow, song.loopSkipFrames, song.playsTail);
  std::unique_ptr<WindowProgram> first = programs->prepare(song.window.firstTick, song.window.endTick, song.skipFrames);
  if (options.engineWarnings)
    for (const std::string& w : first->engine->warnings()) std::fprintf(stderr, "warning: %s\n", w.c_str());
  // The first program starts with the stream, at its frame 0 (known at
  // once: the display shows its position from the first line on).
  offer(first, WindowTickSource::Start::AfterWindow);
  timeline.started(nextId - 1, 0);
  // A loop over an empty window would start a new pass every tick.
  const bool loop = options.loop && song.loopWindow.ticks() > 0;
  const bool terminal = isatty(fileno(stdout)) != 0;

  StreamState state(options.latencyFrames);
  PlaybackClock clock(state, output);
  int stopSignal = 0;
  {
    ConsoleInput input;
    Preparation nextPass, seek;
    CheckpointFill fill;
    fill.start(programs);
    long long seekTarget = -1;  // the song frame of the latest seek until it is heard, -1 for none
    int seekId = 0;             // the id its program gets
    bool paused = false;
    StreamThread stream(state, output, source, block);
    stream.start();
    clock.start();
    StatusPace pace(terminal);
    std::string line;
    int lateEpisodesShown = 0, startsSeen = 0, silentBlocksShown = 0;
    auto nextReload = Clock::now();
    for (;;) {
      // Falling behind: one warning per episode, on a line of its own.
      const int lateEpisodes = state.lateEpisodes.load();
      if (lateEpisodes > lateEpisodesShown) {
        lateEpisodesShown = lateEpisodes;
        printBesideMonitor(stdout, stderr, line, lateWarning(state.lateFramesAtStart.load()));
      }
      // A loop's next pass that came late: one warning per gap, once it is over.
      const int silentBlocks = source.silentBlocks();
      if (loop && silentBlocks > silentBlocksShown && !source.silent()) {
        printBesideMonitor(stdout, stderr, line,
                           "warning: the loop's next pass was not ready in time: " +
                               std::to_string(framesToMs((long long)(silentBlocks - silentBlocksShown) *
                                                         WindowTickSource::SilentTickFrames)) +
                               " ms of silence");
        silentBlocksShown = silentBlocks;
      }
      source.collectRetired();
      for (const int started = source.programsStarted(); startsSeen < started; ++startsSeen) {
        const WindowTickSource::ProgramStart s = source.programStart(startsSeen);
        timeline.started(s.id, s.streamFrame);
      }
      // The song's position: the clock's inside the program being heard.
      const int clockMs = clock.playbackPositionMs();
      const ProgramTimeline::Program* heard = timeline.heardAtMs(clockMs);
      const int songMs = heard ? songPositionMs(clockMs, heard->streamStart, heard->songStart) : 0;
      const long long songFrame = (long long)songMs * SampleRate / 1000;
      if (seekTarget >= 0 && !seek.running() && heard && heard->id >= seekId) seekTarget = -1;

      bool changed = false;
      for (const Key key : input.takeKeys()) {
        changed = true;
        if (key == Key::Space) {
          paused = !paused;
          state.pauseRequested.store(paused);
          clock.setPaused(paused);
          continue;
        }
        const SeekRange range = seekRange(song);
        const long long from = seekTarget >= 0 ? seekTarget : songFrame;
        long long target = range.first;
        if (key == Key::Left) target = from - SeekStepFrames;
        if (key == Key::Right) target = from + SeekStepFrames;
        if (key == Key::ShiftLeft) target = from - LongSeekStepFrames;
        if (key == Key::ShiftRight) target = from + LongSeekStepFrames;
        target = std::clamp(target, range.first, range.end);
        seekTarget = target;
        seek.start([programs, target](const std::atomic<bool>* cancel) { return programs->prepareFrom(target, cancel); });
      }
      if (seek.ready()) {
        if (std::unique_ptr<WindowProgram> program = seek.take()) {
          withdraw(WindowTickSource::Start::Now);
          offer(program, WindowTickSource::Start::Now);
          seekId = nextId - 1;
        }
      }

      const std::string note = paused ? "paused" : seek.running() ? "seeking" : "";
      if (pace.due(nowMs()) || changed) {
        const BarBeat at = heard ? barBeatOfFrame(parseSongImage(*heard->image), songFrame) : BarBeat{};
        line = statusLine(songMs, state.lastFreeFrames.load(), at.bar, at.beat, note, terminal);
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
      }
      if (input.stopRequested()) {
        stopSignal = input.stopSignal();
        break;
      }
      // The next pass of a loop, prepared while this one plays.
      if (loop && !source.offerWaiting(WindowTickSource::Start::AfterWindow)) {
        if (!nextPass.running()) {
          nextPass.start([programs](const std::atomic<bool>* cancel) { return programs->nextPass(cancel); });
        } else if (nextPass.ready()) {
          std::unique_ptr<WindowProgram> again = nextPass.take();
          if (again) offer(again, WindowTickSource::Start::AfterWindow);
        }
      }
      if (options.reload && Clock::now() >= nextReload) {
        nextReload = Clock::now() + ReloadPollInterval;
        // The bar heard now: the frame heard, in the program that holds it.
        const long long heardFrame = heardStreamFrame(state, output);
        int heardBar = 1;
        if (const ProgramTimeline::Program* p = timeline.heardAtFrame(heardFrame)) {
          const SongLayout layout = parseSongImage(*p->image);
          heardBar = barOfTick(layout, tickAfterFrames(layout, 0, p->songStart + (heardFrame - p->streamStart)));
        }
        if (std::optional<WindowedSong> fresh = options.reload(heardBar)) {
          // The new song from now on: the old one's next pass and seek go;
          // its checkpoints before the first row the edit changed stay.
          withdraw(WindowTickSource::Start::AfterWindow);
          nextPass.cancel();
          seek.cancel();
          fill.stop();
          seekTarget = -1;
          song = std::move(*fresh);
          auto next = std::make_shared<LivePrograms>(song.image, song.loopWindow, song.loopSkipFrames, song.playsTail);
          next->takeCheckpointsOf(*programs,
                                  firstChangedTick(parseSongImage(*programs->image()), parseSongImage(*song.image)));
          programs = std::move(next);
          fill.start(programs);
          seek.start([programs, window = song.window, skip = song.skipFrames](const std::atomic<bool>* cancel) {
            return programs->prepare(window.firstTick, window.endTick, skip, cancel);
          });
        }
      }
      // Without a loop, the end: the window's last sound heard.
      if (!loop && source.silent() && !source.offerWaiting() && !seek.running() && source.programsStarted() > 0 &&
          heardStreamFrame(state, output) >= source.endedAt())
        break;
      std::this_thread::sleep_for(DisplayPause);
    }
    nextPass.cancel();
    seek.cancel();
    fill.stop();
    stream.stop();
  }  // the terminal is restored here
  if (terminal) std::fputs("\n", stdout);
  output.release();
  return stopSignal != 0 ? stopExitStatus(stopSignal) : 0;
}

}  // namespace sp
