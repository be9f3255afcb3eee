#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/tick_source.h"
#include "engine/engine.h"
#include "engine/song_window.h"

namespace sp {

// A song window ready to play: the engine, already run silently to the
// window's first tick (and into it, for a start inside a tick), and the
// image its views point into.
struct WindowProgram {
  std::shared_ptr<const std::vector<uint8_t>> image;
  std::unique_ptr<Engine> engine;
  int firstTick = 0;
  int endTick = 0;
  // Frames of the first tick still to play when the window starts inside it
  // (the tick already begun and its earlier frames rendered silently); 0 for
  // a window that starts at a tick's start.
  int firstTickFramesLeft = 0;
  // The song's frame (from its start) where the program starts playing.
  long long songStartFrame = 0;
};

// Builds the engine for `window` of the song in `image` and runs it silently
// to the window's first tick, and `skipFrames` frames into it (0 up to the
// tick's length - 1; more is taken as the whole tick's length - 1). Runs on
// the calling thread and takes as long as that stretch takes to render;
// `cancel`, when given and set meanwhile (by another thread), ends it early
// with nothing returned.
std::unique_ptr<WindowProgram> prepareWindow(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                             int skipFrames = 0, const std::atomic<bool>* cancel = nullptr);

// The stream thread's tick source for songc play: plays one program's window
// at a time and takes the next program from the main thread without stopping
// the stream, at the end of the window (a loop) or at the next tick (a new
// song). Between programs, or when none is offered, it plays silence.
//
// The main thread offers programs and collects the retired ones; the stream
// thread takes and retires them at tick boundaries, by handing pointers over,
// without allocating or freeing anything. One program can wait at a time,
// and one retired one.
class WindowTickSource final : public TickSource {
 public:
  ~WindowTickSource() override;

  // Main thread. Offers `program`, to start when the current window has ended
  // or, with `now`, at the next tick. False (and `program` kept by the
  // caller) while another offer waits.
  bool offer(std::unique_ptr<WindowProgram>& program, bool now);
  // Main thread. True while an offer waits.
  bool offerWaiting() const { return pending_.load() != nullptr; }
  // Main thread. Takes back the waiting offer, if the stream thread has not
  // taken it yet.
  std::unique_ptr<WindowProgram> withdraw();
  // Main thread. Deletes a program the stream thread no longer plays.
  void collectRetired();
  // Main thread. How many programs have started, and the rendered frame (from
  // the first, counting silence) at which the latest one started.
  int programsStarted() const { return started_.load(); }
  long long latestStartFrame() const { return startFrame_.load(); }
  // The first tick of the latest program's window.
  int latestFirstTick() const { return firstTick_.load(); }
  // The song's frame where the latest program started playing.
  long long latestSongStartFrame() const { return songStartFrame_.load(); }
  // True when the current program's window has ended (or none ever started)
  // and nothing waits: silence is playing.
  bool silent() const { return silent_.load(); }

  // Stream thread: the TickSource operations.
  void advanceTick() override;
  void renderBlock(float* out, int frames) override;
  int samplesPerTick() const override;
  int masterVolume() const override;

  // The length of a silent tick, in frames.
  static constexpr int SilentTickFrames = 4410;

 private:
  std::atomic<WindowProgram*> pending_{nullptr};
  std::atomic<bool> pendingNow_{false};  // the waiting program starts at the next tick
  std::atomic<WindowProgram*> retired_{nullptr};
  std::unique_ptr<WindowProgram> current_;  // stream thread only
  long long renderedFrames_ = 0;            // stream thread only
  int tickFramesLeft_ = 0;                  // stream thread only: the current tick begun in preparation
  std::atomic<int> started_{0};
  std::atomic<long long> startFrame_{0};
  std::atomic<int> firstTick_{0};
  std::atomic<long long> songStartFrame_{0};
  std::atomic<bool> silent_{true};
};

}  // namespace sp
